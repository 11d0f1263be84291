// What makes one vCard store differ from the other: where its cards live,
// how it treats a file it cannot read, a card that went meanwhile and a
// cancel, how its device is settled, its names, texts and error codes, and
// how a card's properties become an entry's. The driver, its commands and its
// access object are the same for every store; each store is one value of
// this type.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/Entry.h"
#include "pcstores/ContactSchema.h"
#include "pcstores/ContactTexts.h"
#include "pcstores/VCardContact.h"
#include "vcard/vcard.h"

namespace vcardstore {

// One file of many cards, new cards appended to it; or a folder with a file
// per contact, new cards in files of their own and a file that loses its
// last card removed.
enum class CardsLive { InOneFile, InAFolderOfFiles };

// A file that cannot be read fails the whole download (the store keeps what
// it held), or is left out with an error line while the others are read.
enum class UnreadableFile { FailsTheDownload, IsLeftOut };

// A changed contact whose card another program removed meanwhile fails the
// upload and keeps its edit, or gets no operation and counts as written.
enum class GoneCard { FailsTheUpload, IsCommitted };

// Entries for every card first, then each filled (a cancel leaves none of
// the unfilled ones); or each card's entry made and filled at once. Either
// way the store keeps only entries that were read, all Unchanged.
enum class Reading { EntriesFirstThenContacts, ContactByContact };

// Whether the progress total of a download counts every card of the store
// (groups too, as items of the folder) or only the contacts.
enum class ProgressTotal { Contacts, EveryCard };

// The device's state is settled before the search for devices ends, or by
// a refresh queued after it.
enum class Settling { AtOnce, Queued };

// A transfer before the store was ever reached reads and writes the files
// all the same, or does nothing.
enum class BeforeConnected { Transfers, DoesNothing };

struct StoreKind {
    // Begins the texts of the failures ("WAB not available").
    std::string_view name;
    const char16_t* deviceName;
    const char* deviceUid;
    PCContactStore schema;
    std::string_view logTag;

    CardsLive cardsLive;
    UnreadableFile unreadableFile;
    GoneCard goneCard;
    Reading reading;
    ProgressTotal progressTotal;
    Settling settling;
    BeforeConnected beforeConnected;
    // The file or the folder, as the settings give it now.
    std::filesystem::path (*location)();
    // Whether the store is there to be offered at all; none: always.
    bool (*installed)();
    // Once reached, before the device counts as available.
    std::chrono::seconds settleWait;
    // Between emptying the data store and reading the contacts.
    std::chrono::milliseconds pauseBeforeReading;

    int saveErrorCode;
    int readErrorCode;
    int notAvailableCode;
    int notOpenedCode;
    std::string_view saveFailed;
    // Empty: the failure's own text.
    std::string_view readFailed;
    const char* abortedMakingEntries;
    const char* abortedReading;
    const char* abortedSaving;

    // Whether a card's texts keep their line breaks or lose them where the
    // contact field table says.
    ReadLineBreaks lineBreaks;
    // One card's contact texts into a new entry, and an entry's contact
    // into its card.
    void (*readContact)(DS::Entry& entry, const ContactTextViews& texts);
    void (*writeContact)(DS::Entry& entry, vcard::Card& card);
};

}  // namespace vcardstore
