// The interface through which a directory pane, the directory page and the
// transfer and distributor dialogs talk to one family of address-book stores
// (the PC stores, or the WLAN handsets): which providers exist, how they are
// found, opened, downloaded and closed, the columns of the entry list, the
// operations the family allows, and how an entry of another family is copied
// into one of this family.
//
// Positions: `index` of OpenConnection, Download, GetProviderState and
// setCurrentDevByIndex is 0-based (the pane's device list), and so is the
// result of DevIdxByUid; getCurrentDevIdx and Removeproviderbyindex use
// 1-based positions in the provider collections. -1 means none.
//
// The four provider collections (providers, their types, names and ids) are
// made anew by every LoadProviders and are null before the first one. The
// collection getters hand out the collections the view logic keeps; callers
// only read them. GetColumnNames builds a new one on every call.
//
// Errors: what an operation does not report itself it throws to its caller
// (a failed server call, a position with no provider), as the run-time
// errors of the plug-in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dirvex/ABTypes.h"
#include "dirvex/DirvexLib.h"
#include "logic/Collection.h"

namespace pellion {

class LocalisationProvider;
class IKTLConfig;

using TextCollection = Collection<std::u16string>;
using ProviderCollection = Collection<platform::ComPtr<dirvex::IABProvider>>;
using ProvidersTabCollection = Collection<platform::ComPtr<dirvex::IABProviders>>;
using ColumnWidthCollection = Collection<SHORT>;
using EntryIdCollection = Collection<LONG>;

class abstractViewLogic {
public:
    virtual ~abstractViewLogic() = default;

    // 0: drops the provider at a 1-based position from the four collections.
    virtual void Removeproviderbyindex(LONG index) = 0;
    // 1: caption shown while providers are searched.
    virtual std::u16string getStrSearchingForDevice() = 0;
    // 2
    virtual void setNumberConvConfig(std::shared_ptr<IKTLConfig> ncconfig) = 0;
    // 3: appends a device type ("DeviceOutlook" ...).
    virtual void addDeviceType(const std::u16string& s) = 0;
    // 4
    virtual void setlocalisationprovider(std::shared_ptr<LocalisationProvider> lp) = 0;
    // 5, 6: the pane that LoadProviders calls back, late-bound by name:
    // "LoadProvidersFinished" or "LoadProvidersCanceled", without arguments.
    virtual void SetDirectoryListView(platform::ComPtr<IDispatch> dlv) = 0;
    virtual platform::ComPtr<IDispatch> GetDirectoryListView() = 0;
    // 7: 0-based position of the provider whose UID equals DeviceUid, else -1.
    virtual LONG DevIdxByUid(std::u16string DeviceUid) = 0;
    // 8, 9: caption of the pane; caption shown when the family has no provider.
    virtual std::u16string GetLogicName() = 0;
    virtual std::u16string getNoDevicesString() = 0;
    // 10, 11: the A-flag ("ArchiveFlag").
    virtual bool HasCurrentDeviceAnyAFlagSet() = 0;
    virtual bool HasAFlagColumn() = 0;
    // 12 to 14: synchronous commands; their result.
    virtual ABCommandResult OpenConnection(SHORT index) = 0;
    virtual ABCommandResult CloseCurrentConnection() = 0;
    virtual ABCommandResult Download(SHORT index) = 0;
    // 15 to 17: the current provider.
    virtual LONG getCurrentDevId() = 0;
    virtual LONG getCurrentDevIdx() = 0;
    virtual void setCurrentDevByIndex(LONG index) = 0;
    // 18: the device types.
    virtual std::shared_ptr<const TextCollection> getABProviderTypes() = 0;
    // 19
    virtual ABProviderStates GetProviderState(SHORT index) = 0;
    // 20 to 23
    virtual std::shared_ptr<const TextCollection> GetColumnNames() = 0;
    virtual std::shared_ptr<const TextCollection> GetProviderDevIds() = 0;
    virtual std::shared_ptr<const ColumnWidthCollection> GetColumnWidths() = 0;
    virtual std::shared_ptr<const ProviderCollection> GetProviders() = 0;
    // 24: appends one providers object per device type to the provider tabs.
    virtual void PreLoadProviders() = 0;
    // 25: finds the providers, rebuilds the four collections and calls the
    // pane back: always exactly once, "LoadProvidersFinished" or, when the
    // loading was cancelled or failed (a failure is reported first),
    // "LoadProvidersCanceled".
    virtual void LoadProviders() = 0;
    // 26, 27
    virtual bool isCutEnabled() = 0;
    virtual bool AreDistributorsEnabled() = 0;
    // 28 to 30
    virtual std::shared_ptr<const TextCollection> GetColumnsPropertyNames() = 0;
    virtual std::u16string GetFirstNamePropName() = 0;
    virtual std::u16string GetLastNamePropName() = 0;
    // 31: whether entries of that device type may be pasted or dropped here.
    virtual bool canPasteFromDeviceType(const std::u16string& SrcDeviceType) = 0;
    // 32: copies the listed source entries into the target provider's
    // entries (nothing reaches the store before the target is uploaded).
    virtual bool CopyEntriesTo(const std::u16string& SrcProviderType, dirvex::IABProvider* SrcProvider,
                               const std::u16string& TargetProviderType, dirvex::IABProvider* TargetProvider,
                               const EntryIdCollection& SrcEntriesIds) = 0;
    // 33: the entry of this (target) provider that stands for the same person
    // as OtherEntry, or null.
    virtual platform::ComPtr<dirvex::IABEntry> findOtherProviderEntryInThisProvider(
        dirvex::IABSchema* ThisSchema, dirvex::IABSchema* OtherSchema, dirvex::IABEntry* OtherEntry,
        dirvex::IABProvider* ThisProvider, dirvex::IABProvider* OtherProvider) = 0;
    // The ids among OtherIds of the source entries that an entry of this
    // (target) provider stands for, judged as the lookup above judges one;
    // the target's names are read once for all of them, so that learning
    // what a copy of thousands brought takes one pass, not one per entry.
    virtual std::vector<LONG> findOtherProviderEntriesInThisProvider(
        dirvex::IABSchema* ThisSchema, dirvex::IABSchema* OtherSchema, dirvex::IABProvider* ThisProvider,
        dirvex::IABProvider* OtherProvider, const std::vector<LONG>& OtherIds) = 0;
    // 34: id of the entry of ThisProvider with exactly the names of ThisEntry, or -1.
    virtual LONG findThisProviderEntryInThisProvider(dirvex::IABEntry* ThisEntry,
                                                     dirvex::IABProvider* ThisProvider) = 0;
    // 35
    virtual void updateThisProviderEntryWithOtherProviderEntry(dirvex::IABSchema* ThisSchema,
                                                               dirvex::IABSchema* OtherSchema,
                                                               dirvex::IABEntry* ThisEntry,
                                                               dirvex::IABEntry* OtherEntry,
                                                               dirvex::IABProvider* ThisProvider,
                                                               dirvex::IABProvider* OtherProvider) = 0;
    // 36: column numbers (0-based, decimal) in display order.
    virtual std::shared_ptr<const TextCollection> GetDefaultColumnsOrder() = 0;
    // 37
    virtual void addPropFromOtherProvToThisProvEntry(dirvex::IABSchema* ThisSchema, dirvex::IABSchema* OtherSchema,
                                                     dirvex::IABProvider* ThisProvider,
                                                     dirvex::IABProvider* OtherProvider, dirvex::IABEntry* ThisEntry,
                                                     dirvex::IABEntry* OtherEntry, const std::u16string& ThisPropName,
                                                     const std::u16string& OtherPropName, bool bConversion) = 0;
    // 38 to 40
    virtual std::shared_ptr<const ProvidersTabCollection> GetABProvidersTab() = 0;
    virtual std::shared_ptr<const TextCollection> GetProviderNames() = 0;
    virtual std::shared_ptr<const TextCollection> getProviderTypes() = 0;
};

}  // namespace pellion
