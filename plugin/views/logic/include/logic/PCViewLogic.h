// The view logic of the PC contact stores (the left pane): one provider per
// store type, each opened and downloaded while the pane loads. It is given
// the device types "DeviceOutlook" and "DeviceWAB" in this order, and
// optionally a third, listed as the temporary store. It receives handset and
// KTL-family entries into a PC store.
#pragma once

#include "logic/ViewLogicBase.h"

namespace pellion {

class PCViewLogic final : public ViewLogicBase {
public:
    explicit PCViewLogic(platform::ComPtr<dirvex::IABServer> server);
    ~PCViewLogic() override;

    void Removeproviderbyindex(LONG index) override;
    std::u16string getStrSearchingForDevice() override;
    std::u16string GetLogicName() override;
    std::u16string getNoDevicesString() override;
    bool HasCurrentDeviceAnyAFlagSet() override;
    bool HasAFlagColumn() override;
    ABCommandResult OpenConnection(SHORT index) override;
    ABCommandResult CloseCurrentConnection() override;
    void setCurrentDevByIndex(LONG index) override;
    std::shared_ptr<const TextCollection> GetColumnNames() override;
    void LoadProviders() override;
    bool isCutEnabled() override;
    bool AreDistributorsEnabled() override;
    std::u16string GetFirstNamePropName() override;
    std::u16string GetLastNamePropName() override;
    bool canPasteFromDeviceType(const std::u16string& SrcDeviceType) override;
    bool CopyEntriesTo(const std::u16string& SrcProviderType, dirvex::IABProvider* SrcProvider,
                       const std::u16string& TargetProviderType, dirvex::IABProvider* TargetProvider,
                       const EntryIdCollection& SrcEntriesIds) override;
    platform::ComPtr<dirvex::IABEntry> findOtherProviderEntryInThisProvider(
        dirvex::IABSchema* ThisSchema, dirvex::IABSchema* OtherSchema, dirvex::IABEntry* OtherEntry,
        dirvex::IABProvider* ThisProvider, dirvex::IABProvider* OtherProvider) override;
    std::vector<LONG> findOtherProviderEntriesInThisProvider(dirvex::IABSchema* ThisSchema,
                                                             dirvex::IABSchema* OtherSchema,
                                                             dirvex::IABProvider* ThisProvider,
                                                             dirvex::IABProvider* OtherProvider,
                                                             const std::vector<LONG>& OtherIds) override;
    void updateThisProviderEntryWithOtherProviderEntry(dirvex::IABSchema* ThisSchema, dirvex::IABSchema* OtherSchema,
                                                       dirvex::IABEntry* ThisEntry, dirvex::IABEntry* OtherEntry,
                                                       dirvex::IABProvider* ThisProvider,
                                                       dirvex::IABProvider* OtherProvider) override;
    void addPropFromOtherProvToThisProvEntry(dirvex::IABSchema* ThisSchema, dirvex::IABSchema* OtherSchema,
                                             dirvex::IABProvider* ThisProvider, dirvex::IABProvider* OtherProvider,
                                             dirvex::IABEntry* ThisEntry, dirvex::IABEntry* OtherEntry,
                                             const std::u16string& ThisPropName, const std::u16string& OtherPropName,
                                             bool bConversion) override;

protected:
    const char* objectName() const override { return "PCViewLogic"; }

private:
    // The source families the PC stores receive entries from.
    enum class SourceFamily { Handset, KTL, Other };
    static SourceFamily familyOf(const std::u16string& deviceType);
    void updateEntry(SchemaLengths& pc, SchemaLengths& source, dirvex::IABEntry* pcEntry,
                     dirvex::IABEntry* sourceEntry, SourceFamily family, const std::u16string& targetType);
    // The outcome of loading one store: CommandFinished, or the canceled
    // result that stops the loading.
    ABCommandResult loadStore(LONG tab, const char16_t* type, const std::u16string& caption);
};

}  // namespace pellion
