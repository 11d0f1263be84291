// Every field of the address book's schema written over each card of the
// corpus, through a registered libdirvex.so.
#include "RoundTrip.h"
#include "testsupport/Sandbox.h"

using namespace storetest;

namespace {

class WABRoundTrip : public RoundTrip {
protected:
    WABRoundTrip() : RoundTrip("DeviceWAB") {}

    void SetUp() override {
        RoundTrip::SetUp();
        book_ = testsupport::freshDir("round-trip") / "addressbook.vcf";
        setStoreSetting("AddressBookFile", book_.string());
    }
    void place(const std::string& bytes) override { writeBytes(book_, bytes); }
    std::string stored() override { return readBytes(book_); }
    // An empty anniversary leaves the contact's own.
    bool keepsWhenEmptied(const std::string& field) const override { return field == "Anniversary Date"; }

    std::filesystem::path book_;
};

TEST_F(WABRoundTrip, EveryFieldOfEveryCardReadsBackAsWrittenAndChangesOnlyItsLines) {
    roundTripOver(NV_STORE_CARDS);
}

// The cards as other programs and phones export them.
TEST_F(WABRoundTrip, EveryFieldOfEveryCardOfTheCodecsCorpusReadsBackAsWrittenAndChangesOnlyItsLines) {
    roundTripOver(NV_VCARD_CORPUS);
}

}  // namespace
