// Every field of the contacts folder's schema written over each card of the
// corpus, through a registered libdirvex.so.
#include "RoundTrip.h"
#include "testsupport/Sandbox.h"

using namespace storetest;

namespace {

class OutlookRoundTrip : public RoundTrip {
protected:
    OutlookRoundTrip() : RoundTrip("DeviceOutlook") {}

    void SetUp() override {
        RoundTrip::SetUp();
        folder_ = testsupport::freshDir("round-trip");
        setStoreSetting("ContactsFolder", folder_.string());
    }
    // One file holds the cards, as another program left it.
    void place(const std::string& bytes) override {
        for (const auto& item : std::filesystem::directory_iterator(folder_)) std::filesystem::remove(item.path());
        writeBytes(folder_ / "card.vcf", bytes);
    }
    std::string stored() override { return readBytes(folder_ / "card.vcf"); }
    bool keepsWhenEmptied(const std::string&) const override { return false; }

    std::filesystem::path folder_;
};

TEST_F(OutlookRoundTrip, EveryFieldOfEveryCardReadsBackAsWrittenAndChangesOnlyItsLines) {
    roundTripOver(NV_STORE_CARDS);
}

// The cards as other programs and phones export them.
TEST_F(OutlookRoundTrip, EveryFieldOfEveryCardOfTheCodecsCorpusReadsBackAsWrittenAndChangesOnlyItsLines) {
    roundTripOver(NV_VCARD_CORPUS);
}

}  // namespace
