// What both view logics keep and do alike: the device types and provider
// tabs, the four provider collections, the current provider, the columns,
// the pane, the localisation provider and the number converter; the
// operations that differ only in their data.
#pragma once

#include <memory>
#include <string>

#include "logic/abstractViewLogic.h"

namespace pellion {

class SchemaLengths;

class ViewLogicBase : public abstractViewLogic {
public:
    void setNumberConvConfig(std::shared_ptr<IKTLConfig> ncconfig) override;
    void addDeviceType(const std::u16string& s) override;
    void setlocalisationprovider(std::shared_ptr<LocalisationProvider> lp) override;
    void SetDirectoryListView(platform::ComPtr<IDispatch> dlv) override;
    platform::ComPtr<IDispatch> GetDirectoryListView() override;
    LONG DevIdxByUid(std::u16string DeviceUid) override;
    ABCommandResult Download(SHORT index) override;
    LONG getCurrentDevId() override;
    LONG getCurrentDevIdx() override;
    std::shared_ptr<const TextCollection> getABProviderTypes() override;
    ABProviderStates GetProviderState(SHORT index) override;
    std::shared_ptr<const TextCollection> GetProviderDevIds() override;
    std::shared_ptr<const ColumnWidthCollection> GetColumnWidths() override;
    std::shared_ptr<const ProviderCollection> GetProviders() override;
    void PreLoadProviders() override;
    std::shared_ptr<const TextCollection> GetColumnsPropertyNames() override;
    std::shared_ptr<const TextCollection> GetDefaultColumnsOrder() override;
    std::shared_ptr<const ProvidersTabCollection> GetABProvidersTab() override;
    std::shared_ptr<const TextCollection> GetProviderNames() override;
    std::shared_ptr<const TextCollection> getProviderTypes() override;
    LONG findThisProviderEntryInThisProvider(dirvex::IABEntry* ThisEntry, dirvex::IABProvider* ThisProvider) override;

protected:
    struct Columns {
        TextCollection propertyNames;
        ColumnWidthCollection widths;
        TextCollection defaultOrder;
    };
    ViewLogicBase(platform::ComPtr<dirvex::IABServer> server, Columns columns);

    // The object name under which the view logic reports its errors.
    virtual const char* objectName() const = 0;
    LocalisationProvider& captions() const;
    IKTLConfig* numberConverter() const { return numberConverter_.get(); }

    // The provider at a 1-based position of the providers.
    platform::ComPtr<dirvex::IABProvider> providerAt(LONG position) const;
    // Makes the four provider collections anew, empty.
    void clearProviders();
    void addProvider(platform::ComPtr<dirvex::IABProvider> provider, std::u16string type, std::u16string name,
                     LONG id);
    void removeProviderAt(LONG position);
    bool hasProviders() const { return providers_ && !providers_->empty(); }
    // Current index = index + 1, current id = the id at that position.
    void selectProvider(LONG index);
    void setCurrent(LONG id, LONG index) {
        currentDevId_ = id;
        currentDevIdx_ = index;
    }
    const ProvidersTabCollection& providerTabs() const { return *providerTabs_; }
    // Calls the pane back by name, without arguments.
    void callPane(const char* member);
    // One property procedure of the copy mapping: its failure is reported
    // under its own name and leaves that property unwritten.
    void copyOne(const char* procedure, SchemaLengths& target, SchemaLengths& source, dirvex::IABEntry* targetEntry,
                 dirvex::IABEntry* sourceEntry, const std::u16string& targetName, const std::u16string& sourceName,
                 bool convert = false);

private:
    platform::ComPtr<dirvex::IABServer> server_;
    std::shared_ptr<TextCollection> deviceTypes_ = std::make_shared<TextCollection>();
    std::shared_ptr<ProvidersTabCollection> providerTabs_ = std::make_shared<ProvidersTabCollection>();
    std::shared_ptr<ProviderCollection> providers_;
    std::shared_ptr<TextCollection> providerTypes_, providerNames_, providerIds_;
    LONG currentDevId_ = -1;
    LONG currentDevIdx_ = -1;
    std::shared_ptr<TextCollection> columnPropertyNames_;
    std::shared_ptr<ColumnWidthCollection> columnWidths_;
    std::shared_ptr<TextCollection> defaultColumnOrder_;
    platform::ComPtr<IDispatch> directoryListView_;
    std::shared_ptr<LocalisationProvider> localisation_;
    std::shared_ptr<IKTLConfig> numberConverter_;
};

}  // namespace pellion
