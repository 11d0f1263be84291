// The view logic of the WLAN handsets (the right pane): every handset
// provider the server finds is listed, none is opened while the pane loads.
// It is given the single device type "DeviceWLAN". It shows the A-flag
// ("ArchiveFlag") in a column of its own and receives PC-store entries into
// a handset, with the A-flag reset.
#pragma once

#include "logic/ViewLogicBase.h"

namespace pellion {

class WLANViewLogic final : public ViewLogicBase {
public:
    explicit WLANViewLogic(platform::ComPtr<dirvex::IABServer> server);
    ~WLANViewLogic() override;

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
    const char* objectName() const override { return "WLANViewLogic"; }

private:
    // The update with the schemas' definitions looked up once per copy.
    void updateEntry(SchemaLengths& handset, SchemaLengths& pc, dirvex::IABEntry* handsetEntry,
                     dirvex::IABEntry* pcEntry);
};

}  // namespace pellion
