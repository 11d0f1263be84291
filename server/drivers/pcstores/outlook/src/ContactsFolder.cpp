// The contacts folder among the vCard stores: a file per contact, and the
// contacts folder's own ways, names, codes and text rules.
#include "contactstores/contact_stores.h"
#include "outlook/CommandException.h"
#include "outlook/Driver.h"
#include "outlook/OutlookObjects.h"
#include "pcstores/ContactFields.h"
#include "pcstores/FieldMapping.h"
#include "pcstores/VCardContact.h"

namespace lloutlook {

std::u16string stripLineBreaks(const std::u16string& text) {
    std::u16string result;
    result.reserve(text.size());
    for (char16_t c : text) {
        if (c != u'\r' && c != u'\n') result += c;
    }
    return result;
}

std::u16string capitalizeFirst(const std::u16string& text) {
    if (text.empty() || text.front() < u'a' || text.front() > u'z') return text;
    std::u16string result = text;
    result.front() = static_cast<char16_t>(result.front() - u'a' + u'A');
    return result;
}

}  // namespace lloutlook

namespace outlook {
namespace {

using namespace std::chrono_literals;

// A text that reads as the card's own once its line breaks are removed
// was not changed: the card keeps its lines.
void keepUnstripped(const vcard::Card& card, OutlookContactTexts& texts) {
    OutlookContactTexts own;
    readCardTexts(card, own);
    for (const auto& field : pcstores::contactFields()) {
        if (field.lineBreaks == pcstores::LineBreaks::Kept) continue;
        std::u16string& text = texts.*field.outlookText;
        if (text == lloutlook::stripLineBreaks(own.*field.outlookText)) text = own.*field.outlookText;
    }
}

void capitalize(DS::Entry& entry, const char* property) {
    std::u16string text;
    entry.getOrEmpty(property, text);
    if (text.empty()) return;
    const std::u16string upper = lloutlook::capitalizeFirst(text);
    if (upper != text) entry.set(property, upper);
}

void writeContact(DS::Entry& entry, vcard::Card& card) {
    for (const char* property : {"Last Name", "First Name", "Company", "Job Title"}) capitalize(entry, property);
    OutlookContactTexts texts;
    writeOutlookFields(entry, texts);
    keepUnstripped(card, texts);
    writeCardTexts(texts, card);
}

constexpr vcardstore::StoreKind kContactsFolder{
    .name = "Outlook",
    .deviceName = u"OUTLOOK",
    .deviceUid = "6B849A5A-41D1-4527-AEBB-EEA2A0631059",
    .schema = PCContactStore::Outlook,
    .logTag = "[outlook]",
    .cardsLive = vcardstore::CardsLive::InAFolderOfFiles,
    .unreadableFile = vcardstore::UnreadableFile::IsLeftOut,
    .goneCard = vcardstore::GoneCard::IsCommitted,
    .reading = vcardstore::Reading::ContactByContact,
    .progressTotal = vcardstore::ProgressTotal::EveryCard,
    .settling = vcardstore::Settling::Queued,
    .beforeConnected = vcardstore::BeforeConnected::DoesNothing,
    .location = pcstores::contactsFolderPath,
    .installed = isOutlookInstalled,
    .settleWait = 0s,
    .pauseBeforeReading = 50ms,
    .saveErrorCode = kErrorSave,
    .readErrorCode = kErrorRead,
    .notAvailableCode = kErrorNotAvailable,
    .notOpenedCode = kErrorNotOpened,
    .saveFailed = "Error while trying to add/overwrite contact",
    .readFailed = "Error while trying to read contact",
    .abortedMakingEntries = "Outlook ReadAllContacts aborted",
    .abortedReading = "Outlook ReadAllContacts aborted",
    .abortedSaving = "Outlook SaveAllContacts aborted",
    // Every text read loses its line breaks, but the department and the
    // notes, which may hold several lines.
    .lineBreaks = ReadLineBreaks::StrippedWhereTheTableSays,
    .readContact = readOutlookFields,
    .writeContact = writeContact,
};

}  // namespace

bool isOutlookInstalled() { return pcstores::contactsFolderInstalled(); }

const vcardstore::StoreKind& contactsFolder() { return kContactsFolder; }

}  // namespace outlook
