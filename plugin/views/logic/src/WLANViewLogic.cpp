/*
 * Shows the handsets on the WLAN to an address-book pane and copies entries into them from the PC
 * stores. LoadProviders searches for handsets and fills the provider list, and the current handset
 * is kept as an index and id that follow changes to that list. A copy pairs PC and handset entries
 * by first and last name, with the PC names first cut to the handset's lengths, then writes the
 * remaining properties and sets ArchiveFlag to "0". Loading, lookups and copying run inside
 * guarded, which reports a failure and lets the method return normally.
 */
#include "logic/WLANViewLogic.h"

#include "EntryCopy.h"
#include "logic/ServerCalls.h"
#include "logic/EntryText.h"
#include "logic/LocalisationProvider.h"
#include "logic/ReportError.h"

namespace pellion {

using platform::ComPtr;
using namespace dirvex;

namespace {

constexpr const char16_t* kDeviceWLAN = u"DeviceWLAN";
constexpr const char16_t* kArchiveFlag = u"ArchiveFlag";
constexpr const char* kAddPropFromPCToWLANEntry = "addPropFromPCToWLANEntry";

// Both canPasteFromDeviceType and CopyEntriesTo ask this function, so what the pane offers to
// paste and what a copy accepts stay the same set of types.
bool isPcStore(const std::u16string& type) {
    return type == u"DeviceWAB" || type == u"DeviceOutlook" || type == u"DeviceTemporaryStorage";
}

// Throws when the schema does not define the property, so the callers need no check of their own.
// A length of 0 is a defined length and is returned as it is.
LONG requireLength(SchemaLengths& schema, const std::u16string& name) {
    const auto length = schema.length(name);
    if (!length) server::throwObjectNotSet();
    return *length;
}

// A PC entry's names as a handset stores them: cut to the handset's lengths.
MatchIndex::Key sourceKey(IABEntry* source, SchemaLengths& handset) {
    // The PC store spells the property "First Name", the handset "FirstName"; the length comes
    // from the handset's spelling. With a LastName length of 10, "Meyer-Lansky-Q" becomes
    // "Meyer-Lans" and so matches the entry an earlier copy wrote. Without the cut, each further
    // copy would add the person again.
    return MatchIndex::key(cutToLength(server::property(source, u"First Name"), requireLength(handset, u"FirstName")),
                           cutToLength(server::property(source, u"Last Name"), requireLength(handset, u"LastName")));
}

MatchIndex::Key candidateKey(IABEntry* candidate) {
    // Handset names go into the key uncut. This key and sourceKey must stay built in the same
    // order, first name then last name, because the two are compared with each other.
    return MatchIndex::key(server::property(candidate, u"FirstName"), server::property(candidate, u"LastName"));
}

// The A-flag of an entry written into a handset reads "0", where the
// handset has one.
void resetArchiveFlag(SchemaLengths& handset, IABEntry* entry) {
    // The schema is asked first because writing a property the handset does not define would fail
    // and stop the copy. Reading before writing leaves an entry that already has "0" untouched.
    if (handset.length(kArchiveFlag) && server::property(entry, kArchiveFlag) != u"0")
        server::setProperty(entry, kArchiveFlag, u"0");
}

}  // namespace

// The three lists are parallel: position i in each belongs to the same column. GetColumnNames
// returns its captions in this same order, so a column that is added or moved here must be changed
// there too.
WLANViewLogic::WLANViewLogic(ComPtr<IABServer> server)
    : ViewLogicBase(std::move(server),
                    {{u"LastName", u"ArchiveFlag", u"FirstName"}, {1500, 1500, 1500}, {u"1", u"0", u"2"}}) {}

WLANViewLogic::~WLANViewLogic() = default;

void WLANViewLogic::Removeproviderbyindex(LONG index) {
    removeProviderAt(index);
    // The index is read after the removal but still counts by the old list. With handset 3
    // current, removing 1 moves it to 2, removing 3 leaves none current, and removing 4 changes
    // nothing.
    const LONG current = getCurrentDevIdx();
    if (!hasProviders() || index == current) {
        // The current provider is gone: none is current until the pane picks one.
        setCurrent(-1, -1);
    } else if (index < current) {
        // Only the position shifts; the device id stays, since the same handset remains current.
        setCurrent(getCurrentDevId(), current - 1);
    }
}

std::u16string WLANViewLogic::getStrSearchingForDevice() { return captions().mstrSearchingForDevice; }
std::u16string WLANViewLogic::GetLogicName() { return captions().mstrDeviceDirectory; }
std::u16string WLANViewLogic::getNoDevicesString() { return captions().mstrNoOtherDevices; }

bool WLANViewLogic::HasCurrentDeviceAnyAFlagSet() {
    const auto provider = providerAt(getCurrentDevIdx());
    // A handset without the flag in its schema answers false before its entries are read. The
    // method is not guarded, so a server error reaches the caller.
    if (!server::propDef(server::schema(provider.get()).get(), kArchiveFlag)) return false;
    const auto entries = server::entries(provider.get());
    for (LONG id : server::idents(entries.get())) {
        if (server::property(server::require(server::item(entries.get(), id)), kArchiveFlag) == u"1") return true;
    }
    return false;
}

bool WLANViewLogic::HasAFlagColumn() { return true; }

ABCommandResult WLANViewLogic::OpenConnection(SHORT index) {
    ABCommandResult result = CommandReady;
    guarded({objectName(), "ViewLogic_OpenConnection"},
            [&] { result = server::openSynchronously(providerAt(index + 1).get()).result; });
    return result;
}

ABCommandResult WLANViewLogic::CloseCurrentConnection() {
    ABCommandResult result = CommandReady;
    guarded({objectName(), "ViewLogic_CloseCurrentConnection"}, [&] {
        ComPtr<IABClose> command;
        server::check(providerAt(getCurrentDevIdx())->Close(command.put()));
        result = server::runSynchronously(command.get());
    });
    return result;
}

void WLANViewLogic::setCurrentDevByIndex(LONG index) {
    // With an empty list the requested index has nothing to refer to, so id and index both become
    // -1, the same state Removeproviderbyindex leaves when no handset is current.
    if (!hasProviders()) {
        setCurrent(-1, -1);
        return;
    }
    selectProvider(index);
}

std::shared_ptr<const TextCollection> WLANViewLogic::GetColumnNames() {
    auto& lp = captions();
    return std::make_shared<TextCollection>(
        TextCollection{lp.mstrLastNameTagCaption, lp.mstrAFlag, lp.mstrFirstNameTagCaption});
}

void WLANViewLogic::LoadProviders() {
    // The old list goes before the search starts, so handsets that are no longer found do not
    // linger. If the search fails halfway, those already added stay in the list.
    clearProviders();
    const Where where{objectName(), "abstractViewLogic_LoadProviders"};
    // A failure is reported once here; the pane ends its loading as after a cancel.
    const bool loaded = guarded(where, [&] {
        IABProviders* handsets = server::require(providerTabs().item(1));
        ComPtr<IABLookForProviders> look;
        server::check(handsets->LookForProviders(look.put()));
        // The search has to finish before the idents are read, otherwise the loop would walk the
        // collection as it stood before the handsets were found.
        server::runSynchronously(look.get());
        for (LONG id : server::idents(handsets)) {
            ComPtr<IABProvider> provider;
            server::check(handsets->get_Item(id, provider.put()));
            std::u16string name = server::name(server::require(provider));
            addProvider(provider, kDeviceWLAN, std::move(name), id);
        }
    });
    // The pane is called under its own guard, outside the loading step, so an error in the pane is
    // reported separately and does not turn a successful load into a cancelled one.
    guarded(where, [&] { callPane(loaded ? "LoadProvidersFinished" : "LoadProvidersCanceled"); });
}

bool WLANViewLogic::isCutEnabled() { return true; }
bool WLANViewLogic::AreDistributorsEnabled() { return false; }
std::u16string WLANViewLogic::GetFirstNamePropName() { return u"FirstName"; }
std::u16string WLANViewLogic::GetLastNamePropName() { return u"LastName"; }
bool WLANViewLogic::canPasteFromDeviceType(const std::u16string& SrcDeviceType) { return isPcStore(SrcDeviceType); }

bool WLANViewLogic::CopyEntriesTo(const std::u16string& SrcProviderType, IABProvider* SrcProvider,
                                  const std::u16string& TargetProviderType, IABProvider* TargetProvider,
                                  const EntryIdCollection& SrcEntriesIds) {
    // Refused pairs return false before any schema or entry is read, and without a report. This
    // also rules out copying from one handset to another.
    if (!isPcStore(SrcProviderType) || TargetProviderType != kDeviceWLAN) return false;
    bool copied = false;
    guarded({objectName(), "ViewLogic_CopyEntriesTo"}, [&] {
        const auto targetSchema = server::schema(TargetProvider);
        const auto sourceSchema = server::schema(SrcProvider);
        SchemaLengths target(targetSchema.get()), source(sourceSchema.get());
        CopyPlan plan;
        plan.targetKey = [](IABEntry* candidate) { return candidateKey(candidate); };
        // The source names are cut with the target's lengths, not the source's, because they are
        // compared with names stored on the target.
        plan.sourceKey = [&](IABEntry* sourceEntry) { return sourceKey(sourceEntry, target); };
        plan.copyNames = [&](IABEntry* created, IABEntry* sourceEntry) {
            copyOne(kAddPropFromPCToWLANEntry, target, source, created, sourceEntry, u"FirstName", u"First Name");
            copyOne(kAddPropFromPCToWLANEntry, target, source, created, sourceEntry, u"LastName", u"Last Name");
        };
        plan.update = [&](IABEntry* handsetEntry, IABEntry* sourceEntry) {
            // updateEntry has its own guard, so a failing property ends there and the flag below
            // is still reset. After a successful update the flag already reads "0" and the second
            // call writes nothing.
            updateEntry(target, source, handsetEntry, sourceEntry);
            resetArchiveFlag(target, handsetEntry);
        };
        plan.reportUnreadableNames = [this] {
            report(views::currentError(), {objectName(), "abstractViewLogic_findOtherProviderEntryInThisProvider"});
        };
        plan.eventsEvery = 10;
        copied = copyEntries(SrcProvider, TargetProvider, SrcEntriesIds, plan);
    });
    return copied;
}

ComPtr<IABEntry> WLANViewLogic::findOtherProviderEntryInThisProvider(IABSchema* ThisSchema, IABSchema*,
                                                                     IABEntry* OtherEntry, IABProvider* ThisProvider,
                                                                     IABProvider*) {
    ComPtr<IABEntry> found;
    guarded({objectName(), "abstractViewLogic_findOtherProviderEntryInThisProvider"}, [&] {
        SchemaLengths handset(ThisSchema);
        const auto wanted = sourceKey(OtherEntry, handset);
        const auto entries = server::entries(ThisProvider);
        for (LONG id : server::idents(entries.get())) {
            auto candidate = server::item(entries.get(), id);
            // The first match in ident order wins, so of two entries with the same names the later
            // one is never returned. No match and a failure both give a null pointer; only the
            // failure is reported.
            if (candidateKey(server::require(candidate)) == wanted) {
                found = std::move(candidate);
                return;
            }
        }
    });
    return found;
}

std::vector<LONG> WLANViewLogic::findOtherProviderEntriesInThisProvider(IABSchema* ThisSchema, IABSchema*,
                                                                       IABProvider* ThisProvider, IABProvider* OtherProvider,
                                                                       const std::vector<LONG>& OtherIds) {
    const Where where{objectName(), "abstractViewLogic_findOtherProviderEntryInThisProvider"};
    std::vector<LONG> found;
    guarded(where, [&] {
        SchemaLengths handset(ThisSchema);
        CopyPlan plan;
        plan.targetKey = [](IABEntry* candidate) { return candidateKey(candidate); };
        plan.sourceKey = [&](IABEntry* sourceEntry) { return sourceKey(sourceEntry, handset); };
        plan.reportUnreadableNames = [&where] { report(views::currentError(), where); };
        // Source comes before target in this call, the reverse of this method's own parameters.
        // The result holds those of OtherIds whose names occur in the target, and the keys are
        // built as in the single lookup so that both give the same answer.
        found = entriesFoundInTarget(OtherProvider, ThisProvider, OtherIds, plan);
    });
    return found;
}

void WLANViewLogic::updateThisProviderEntryWithOtherProviderEntry(IABSchema* ThisSchema, IABSchema* OtherSchema,
                                                                  IABEntry* ThisEntry, IABEntry* OtherEntry,
                                                                  IABProvider*, IABProvider*) {
    SchemaLengths handset(ThisSchema), pc(OtherSchema);
    updateEntry(handset, pc, ThisEntry, OtherEntry);
}

void WLANViewLogic::updateEntry(SchemaLengths& handset, SchemaLengths& pc, IABEntry* handsetEntry,
                                IABEntry* pcEntry) {
    guarded({objectName(), "ViewLogic_updateThisProviderEntryWithOtherProviderEntry"}, [&] {
        // Starts behind the name pairs, which must therefore stay at the front of kPcHandsetPairs.
        // An existing entry keeps its names as the handset spells them: "ANNA" is not overwritten
        // by "Anna". New entries get theirs from copyNames in CopyEntriesTo.
        for (std::size_t i = kNamePairs; i < kPcHandsetPairs.size(); ++i) {
            copyOne(kAddPropFromPCToWLANEntry, handset, pc, handsetEntry, pcEntry, kPcHandsetPairs[i].handset,
                    kPcHandsetPairs[i].pc);
        }
        resetArchiveFlag(handset, handsetEntry);
    });
}

void WLANViewLogic::addPropFromOtherProvToThisProvEntry(IABSchema* ThisSchema, IABSchema* OtherSchema, IABProvider*,
                                                        IABProvider*, IABEntry* ThisEntry, IABEntry* OtherEntry,
                                                        const std::u16string& ThisPropName,
                                                        const std::u16string& OtherPropName, bool) {
    guarded({objectName(), "abstractViewLogic_addPropFromOtherProvToThisProvEntry"}, [&] {
        SchemaLengths handset(ThisSchema), pc(OtherSchema);
        // Copies this one property and leaves ArchiveFlag alone, unlike updateEntry.
        copyOne(kAddPropFromPCToWLANEntry, handset, pc, ThisEntry, OtherEntry, ThisPropName, OtherPropName);
    });
}

}  // namespace pellion
