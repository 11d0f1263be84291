/*
 * Loads the PC's address stores into the provider lists kept by the base class and copies entries
 * into them from handset or KTL sources. LoadProviders takes its stores from the tabs that
 * PreLoadProviders collects, so that call has to come first. CopyEntriesTo hands the shared copy
 * routine a plan of callbacks for matching, naming and updating entries. The matching compares
 * first and last names, with the PC side cut to the source's lengths. The name properties are
 * written when an entry is created and left alone by later updates.
 */
#include "logic/PCViewLogic.h"

#include <optional>

#include "EntryCopy.h"
#include "logic/ServerCalls.h"
#include "logic/EntryText.h"
#include "logic/LocalisationProvider.h"
#include "logic/ReportError.h"

namespace pellion {

using platform::ComPtr;
using namespace dirvex;

namespace {

constexpr const char16_t* kDeviceOutlook = u"DeviceOutlook";
constexpr const char16_t* kDeviceWAB = u"DeviceWAB";
constexpr const char16_t* kDeviceTemporaryStorage = u"DeviceTemporaryStorage";
constexpr const char* kAddPropFromWLANToOtlOrWABEntry = "addPropFromWLANToOtlOrWABEntry";
constexpr const char* kAddPropFromKTLToWABEntry = "addPropFromKTLToWABEntry";

// A command still on its way to being canceled counts as canceled, so LoadProviders stops in
// either state.
bool isCanceled(ABCommandResult result) { return result == CommandCanceling || result == CommandCanceled; }

// The property procedure and the target property of a KTL row, by the
// type of the PC store it lands in; none for another type.
struct KtlTarget {
    const char* procedure;
    // A pointer to member picks the column of the KTL table that names the target property, so one
    // loop over the rows serves three kinds of store.
    const char16_t* KtlRow::*property;
};
// The procedure name goes into error reports, while the member pointer decides which property is
// written. An empty result makes CopyEntriesTo refuse KTL entries and updateEntry leave the entry
// as it is.
std::optional<KtlTarget> ktlTarget(const std::u16string& targetType) {
    if (targetType == kDeviceWAB) return KtlTarget{kAddPropFromKTLToWABEntry, &KtlRow::wab};
    if (targetType == kDeviceOutlook) return KtlTarget{"addPropFromKTLToOutlookEntry", &KtlRow::outlook};
    if (targetType == kDeviceTemporaryStorage)
        return KtlTarget{"addPropFromKTLToTempEntry", &KtlRow::temporaryStorage};
    return std::nullopt;
}

// The name properties of a source entry.
std::pair<std::u16string, std::u16string> sourceNames(bool handset) {
    // The handset spells its name properties without a space. Other sources use the same spelling
    // as the PC stores.
    if (handset) return {u"FirstName", u"LastName"};
    return {u"First Name", u"Last Name"};
}

// A property without a known length raises an error instead of falling back to a default, because
// a wrong cut would give a key that matches the wrong entry or none.
LONG requireLength(SchemaLengths& schema, const std::u16string& name) {
    const auto length = schema.length(name);
    if (!length) server::throwObjectNotSet();
    return *length;
}

// A PC entry's names cut to the source's lengths, as the source would hold them.
MatchIndex::Key candidateKey(IABEntry* candidate, SchemaLengths& source, bool handsetSource) {
    // If the source holds 5 characters of a first name, a PC entry "Christopher" is compared as
    // "Chris" and so finds the source entry "Chris". Without the cut, a name shortened by the
    // source would look new on each copy. PC names that differ after that length share a key.
    const auto [first, last] = sourceNames(handsetSource);
    return MatchIndex::key(cutToLength(server::property(candidate, u"First Name"), requireLength(source, first)),
                           cutToLength(server::property(candidate, u"Last Name"), requireLength(source, last)));
}

// The source's names go in uncut, since candidateKey already brings the PC side down to the
// source's lengths.
MatchIndex::Key sourceKey(IABEntry* source, bool handsetSource) {
    const auto [first, last] = sourceNames(handsetSource);
    return MatchIndex::key(server::property(source, first), server::property(source, last));
}

}  // namespace

// Last name comes first here, and GetColumnNames returns its captions in the same order. Change
// both together, or captions and properties no longer line up.
PCViewLogic::PCViewLogic(ComPtr<IABServer> server)
    : ViewLogicBase(std::move(server), {{u"Last Name", u"First Name"}, {1500, 1500}, {u"0", u"1"}}) {}

PCViewLogic::~PCViewLogic() = default;

// Compares the whole device type, so an unlisted model falls into Other. CopyEntriesTo refuses
// Other, while the name lookups treat it like KTL, since just Handset changes the property names.
PCViewLogic::SourceFamily PCViewLogic::familyOf(const std::u16string& deviceType) {
    if (deviceType == u"DeviceWLAN") return SourceFamily::Handset;
    if (deviceType == u"DeviceKTL500" || deviceType == u"DeviceKTL410-420") return SourceFamily::KTL;
    return SourceFamily::Other;
}

// No caller removes a PC store; the stores stay listed.
void PCViewLogic::Removeproviderbyindex(LONG) {}

std::u16string PCViewLogic::getStrSearchingForDevice() { return captions().mstrSearchingForWABAndOutlook; }
std::u16string PCViewLogic::GetLogicName() { return captions().mstrPCDirectory; }
std::u16string PCViewLogic::getNoDevicesString() { return captions().mstrNoPCDevices; }
bool PCViewLogic::HasCurrentDeviceAnyAFlagSet() { return false; }
bool PCViewLogic::HasAFlagColumn() { return false; }

// The index counts from 0 and the provider list from 1, so index 0 opens position 1. The caller
// gets the command's result without the error text that comes with it.
ABCommandResult PCViewLogic::OpenConnection(SHORT index) {
    return server::openSynchronously(providerAt(index + 1).get()).result;
}

// The stores stay open.
ABCommandResult PCViewLogic::CloseCurrentConnection() { return CommandFinished; }

void PCViewLogic::setCurrentDevByIndex(LONG index) { selectProvider(index); }

// Last name first, to match the property names given to the base class constructor.
std::shared_ptr<const TextCollection> PCViewLogic::GetColumnNames() {
    auto& lp = captions();
    return std::make_shared<TextCollection>(TextCollection{lp.mstrLastNameTagCaption, lp.mstrFirstNameTagCaption});
}

// Starts from empty lists, so a reload does not list a store twice. The pane is then told how the
// loading ended, whichever way it went.
void PCViewLogic::LoadProviders() {
    clearProviders();
    const Where where{objectName(), "abstractViewLogic_LoadProviders"};
    bool canceled = false;
    // A failure is reported once here; the pane ends its loading as after a cancel.
    const bool loaded = guarded(where, [&] {
        // The first argument is a tab position, so the device types must have been added in the
        // order Outlook, WAB, temporary storage. The || chain stops at the first cancel: if
        // Outlook is canceled, WAB is not touched. The third store is tried when there are exactly
        // three tabs.
        canceled = isCanceled(loadStore(1, kDeviceOutlook, captions().mstrOutlookContacts)) ||
                   isCanceled(loadStore(2, kDeviceWAB, captions().mstrWabContacts)) ||
                   (providerTabs().count() == 3 &&
                    isCanceled(loadStore(3, kDeviceTemporaryStorage, captions().mstrTemporaryStorage)));
    });
    if (!loaded) canceled = true;
    // A guard of its own, apart from the loading, so the pane gets its message even after the
    // loading failed.
    guarded(where, [&] { callPane(canceled ? "LoadProvidersCanceled" : "LoadProvidersFinished"); });
}

// Looks up the store behind one tab, lists its provider, then opens and downloads it. The lookup
// has to finish before the ids are read, because they are its outcome.
ABCommandResult PCViewLogic::loadStore(LONG tab, const char16_t* type, const std::u16string& caption) {
    IABProviders* stores = server::require(providerTabs().item(tab));
    ComPtr<IABLookForProviders> look;
    server::check(stores->LookForProviders(look.put()));
    server::runSynchronously(look.get());
    const auto ids = server::idents(stores);
    // A store missing on this PC is no cancel: nothing is listed for it, and LoadProviders goes on
    // to the next one.
    if (ids.empty()) return CommandFinished;
    // Each store has one provider.
    ComPtr<IABProvider> provider;
    server::check(stores->get_Item(ids.front(), provider.put()));
    // Listed before it is opened, so the store stays in the list even if its download is canceled.
    addProvider(provider, type, caption, ids.front());
    server::openSynchronously(provider.get());
    ComPtr<IABDownload> download;
    server::check(provider->Download(download.put()));
    const ABCommandResult result = server::runSynchronously(download.get());
    // The string_view makes this a comparison of text instead of pointers. Temporary storage
    // answers with the result of the run, the other stores with the status read from the command
    // afterwards.
    return type == std::u16string_view(kDeviceTemporaryStorage) ? result : server::status(download.get());
}

bool PCViewLogic::isCutEnabled() { return false; }
bool PCViewLogic::AreDistributorsEnabled() { return true; }
std::u16string PCViewLogic::GetFirstNamePropName() { return u"First Name"; }
std::u16string PCViewLogic::GetLastNamePropName() { return u"Last Name"; }

// Accepts the same types that familyOf puts into Handset or KTL. A type added here alone would be
// offered for pasting and then refused by CopyEntriesTo.
bool PCViewLogic::canPasteFromDeviceType(const std::u16string& SrcDeviceType) {
    return SrcDeviceType == u"DeviceWLAN" || SrcDeviceType == u"DeviceKTL500" || SrcDeviceType == u"DeviceKTL410-420";
}

bool PCViewLogic::CopyEntriesTo(const std::u16string&, IABProvider* SrcProvider, const std::u16string&,
                                IABProvider* TargetProvider, const EntryIdCollection& SrcEntriesIds) {
    // Stays false when the copy is refused or an error ends it early.
    bool copied = false;
    guarded({objectName(), "abstractViewLogic_CopyEntriesTo"}, [&] {
        const SourceFamily family = familyOf(server::deviceType(SrcProvider));
        const std::u16string targetType = server::deviceType(TargetProvider);
        // May be empty for a handset source, which does not need it; a KTL source cannot go on
        // without it.
        const auto ktl = ktlTarget(targetType);
        // Entries of any other family, or KTL entries into another kind of
        // store, would arrive without a single property: none is made.
        if (family == SourceFamily::Other || (family == SourceFamily::KTL && !ktl)) return;
        const bool handsetSource = family == SourceFamily::Handset;

        // Both schemas are held in locals for the whole copy, because SchemaLengths is given plain
        // pointers to them.
        const auto targetSchema = server::schema(TargetProvider);
        const auto sourceSchema = server::schema(SrcProvider);
        SchemaLengths target(targetSchema.get()), source(sourceSchema.get());
        // The callbacks capture locals of this block by reference, so the plan must not be used
        // after the block ends.
        CopyPlan plan;
        plan.targetKey = [&](IABEntry* candidate) { return candidateKey(candidate, source, handsetSource); };
        plan.sourceKey = [&](IABEntry* sourceEntry) { return sourceKey(sourceEntry, handsetSource); };
        plan.copyNames = [&](IABEntry* created, IABEntry* sourceEntry) {
            const auto [first, last] = sourceNames(handsetSource);
            // ktl has a value whenever it is read here: a source that is neither a handset nor a
            // KTL with a known target has already returned above.
            const char* procedure = handsetSource ? kAddPropFromWLANToOtlOrWABEntry : ktl->procedure;
            copyOne(procedure, target, source, created, sourceEntry, u"First Name", first);
            copyOne(procedure, target, source, created, sourceEntry, u"Last Name", last);
        };
        plan.update = [&](IABEntry* pcEntry, IABEntry* sourceEntry) {
            updateEntry(target, source, pcEntry, sourceEntry, family, targetType);
        };
        // Reports the error being handled at that moment, so this has to be called from inside a
        // handler.
        plan.reportUnreadableNames = [this] {
            report(views::currentError(), {objectName(), "ViewLogic_findOtherProviderEntryInThisProvider"});
        };
        copied = copyEntries(SrcProvider, TargetProvider, SrcEntriesIds, plan);
    });
    return copied;
}

// Reads the names of one entry after another and stops at the first match in id order. The result
// is null when nothing matches or an error cuts the search short. For many entries,
// findOtherProviderEntriesInThisProvider takes all ids in one call.
ComPtr<IABEntry> PCViewLogic::findOtherProviderEntryInThisProvider(IABSchema*, IABSchema* OtherSchema,
                                                                   IABEntry* OtherEntry, IABProvider* ThisProvider,
                                                                   IABProvider* OtherProvider) {
    ComPtr<IABEntry> found;
    guarded({objectName(), "ViewLogic_findOtherProviderEntryInThisProvider"}, [&] {
        const bool handsetSource = familyOf(server::deviceType(OtherProvider)) == SourceFamily::Handset;
        // The lengths come from the other provider's schema, as its limits decide how far the PC
        // names are cut.
        SchemaLengths source(OtherSchema);
        const auto wanted = sourceKey(OtherEntry, handsetSource);
        const auto entries = server::entries(ThisProvider);
        for (LONG id : server::idents(entries.get())) {
            auto candidate = server::item(entries.get(), id);
            if (candidateKey(server::require(candidate), source, handsetSource) == wanted) {
                found = std::move(candidate);
                return;
            }
        }
    });
    return found;
}

// Uses the same keys as the single lookup, so both agree on what counts as a match. The plan
// leaves copyNames and update unset because a search creates and changes nothing. After an error
// the list is empty, since it is assigned on success.
std::vector<LONG> PCViewLogic::findOtherProviderEntriesInThisProvider(IABSchema*, IABSchema* OtherSchema,
                                                                     IABProvider* ThisProvider,
                                                                     IABProvider* OtherProvider,
                                                                     const std::vector<LONG>& OtherIds) {
    const Where where{objectName(), "ViewLogic_findOtherProviderEntryInThisProvider"};
    std::vector<LONG> found;
    guarded(where, [&] {
        const bool handsetSource = familyOf(server::deviceType(OtherProvider)) == SourceFamily::Handset;
        SchemaLengths source(OtherSchema);
        CopyPlan plan;
        plan.targetKey = [&](IABEntry* candidate) { return candidateKey(candidate, source, handsetSource); };
        plan.sourceKey = [&](IABEntry* sourceEntry) { return sourceKey(sourceEntry, handsetSource); };
        plan.reportUnreadableNames = [&where] { report(views::currentError(), where); };
        found = entriesFoundInTarget(OtherProvider, ThisProvider, OtherIds, plan);
    });
    return found;
}

void PCViewLogic::updateThisProviderEntryWithOtherProviderEntry(IABSchema* ThisSchema, IABSchema* OtherSchema,
                                                                IABEntry* ThisEntry, IABEntry* OtherEntry,
                                                                IABProvider* ThisProvider,
                                                                IABProvider* OtherProvider) {
    // This guard covers reading the device types and setting up the lengths; updateEntry has its
    // own for the copying.
    guarded({objectName(), "ViewLogic_updateThisProviderEntryWithOtherProviderEntry"}, [&] {
        const SourceFamily family = familyOf(server::deviceType(OtherProvider));
        const std::u16string targetType = server::deviceType(ThisProvider);
        SchemaLengths pc(ThisSchema), source(OtherSchema);
        updateEntry(pc, source, ThisEntry, OtherEntry, family, targetType);
    });
}

void PCViewLogic::updateEntry(SchemaLengths& pc, SchemaLengths& source, IABEntry* pcEntry, IABEntry* sourceEntry,
                              SourceFamily family, const std::u16string& targetType) {
    guarded({objectName(), "ViewLogic_updateThisProviderEntryWithOtherProviderEntry"}, [&] {
        if (family == SourceFamily::Handset) {
            // Starting at kNamePairs skips the name rows. Each property is copied under its own
            // guard in copyOne, so one that fails is reported and the next is still tried.
            for (std::size_t i = kNamePairs; i < kPcHandsetPairs.size(); ++i) {
                copyOne(kAddPropFromWLANToOtlOrWABEntry, pc, source, pcEntry, sourceEntry, kPcHandsetPairs[i].pc,
                        kPcHandsetPairs[i].handset);
            }
        } else if (family == SourceFamily::KTL) {
            const auto ktl = ktlTarget(targetType);
            if (!ktl) return;
            // The names are not updated; "DefaultDial", the last row, is no number.
            for (std::size_t i = 2; i + 1 < kKtlRows.size(); ++i) {
                // With a table of ten rows, i runs from 2 to 8: rows 0 and 1 are the names, and
                // row 9 is left for the code after the loop.
                const KtlRow& row = kKtlRows[i];
                copyOne(ktl->procedure, pc, source, pcEntry, sourceEntry, row.*(ktl->property), row.ktl,
                        row.conversion);
            }
            // The dial row must stay last in the table, because both the loop's bound and back()
            // rely on it.
            const KtlRow& dial = kKtlRows.back();
            copyOne(kAddPropFromKTLToWABEntry, pc, source, pcEntry, sourceEntry, dial.*(ktl->property), dial.ktl);
        }
    });
}

// No caller copies single properties into a PC store.
void PCViewLogic::addPropFromOtherProvToThisProvEntry(IABSchema*, IABSchema*, IABProvider*, IABProvider*, IABEntry*,
                                                      IABEntry*, const std::u16string&, const std::u16string&, bool) {}

}  // namespace pellion
