// The address book among the vCard stores: every contact in one file, and
// the address book's own ways, names and codes.
#include "wab/CommandException.h"
#include "wab/Driver.h"

#include "contactstores/contact_stores.h"
#include "pcstores/FieldMapping.h"
#include "pcstores/VCardContact.h"

namespace wab {
namespace {

using namespace std::chrono_literals;

// Goes through WABContactTexts because the field mapping knows only entries and texts, and the
// card writer only texts and cards. The card is changed in place.
void writeContact(DS::Entry& entry, vcard::Card& card) {
    WABContactTexts texts;
    writeWABFields(entry, texts);
    writeCardTexts(texts, card);
}

// Chosen so that the one file is handled as a whole: a card that cannot be read fails the download
// with 1311, and an edit whose card is gone fails the upload with 1310. Progress leaves group
// cards out, so two contacts beside one group end at 2 of 2.
constexpr vcardstore::StoreKind kAddressBook{
    .name = "WAB",
    .deviceName = u"WAB",
    .deviceUid = "758B92BA-7247-425b-BCCE-5447E0F5D041",
    .schema = PCContactStore::WAB,
    .logTag = "[wab]",
    .cardsLive = vcardstore::CardsLive::InOneFile,
    .unreadableFile = vcardstore::UnreadableFile::FailsTheDownload,
    .goneCard = vcardstore::GoneCard::FailsTheUpload,
    .reading = vcardstore::Reading::EntriesFirstThenContacts,
    .progressTotal = vcardstore::ProgressTotal::Contacts,
    .settling = vcardstore::Settling::AtOnce,
    .beforeConnected = vcardstore::BeforeConnected::Transfers,
    .location = pcstores::addressBookPath,
    .installed = nullptr,
    .settleWait = 2s,
    .pauseBeforeReading = 0ms,
    .saveErrorCode = kErrorSave,
    .readErrorCode = kErrorRead,
    .notAvailableCode = kErrorNotAvailable,
    .notOpenedCode = kErrorNotOpened,
    .saveFailed = "Contact Save Exception during saving WAB all contacts",
    .readFailed = "",
    .abortedMakingEntries = "WAB ReadContent aborted",
    .abortedReading = "WAB ReadAllContacts aborted",
    .abortedSaving = "WAB SaveAllContacts aborted",
    .lineBreaks = ReadLineBreaks::Kept,
    .readContact = readWABFields,
    .writeContact = writeContact,
};

}  // namespace

// The constant has static storage, so the reference stays valid for as long as a driver needs it.
const vcardstore::StoreKind& addressBook() { return kAddressBook; }

}  // namespace wab
