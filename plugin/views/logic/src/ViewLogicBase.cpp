/*
 * Keeps the state the view logics share: the provider tabs, the list of loaded providers and the
 * current selection. Device types are added first, PreLoadProviders turns them into tabs, and a
 * derived class then fills the provider lists through clearProviders and addProvider. Callers pass
 * indexes counted from 0, while the collections count from 1, so methods taking an index add one.
 * Copying a property and calling the pane are also done here for the derived classes.
 */
#include "logic/ViewLogicBase.h"

#include <string>

#include "EntryCopy.h"
#include "logic/ReportError.h"
#include "logic/ServerCalls.h"
#include "logic/LocalisationProvider.h"

namespace pellion {

using platform::ComPtr;
using namespace dirvex;

ViewLogicBase::ViewLogicBase(ComPtr<IABServer> server, Columns columns)
    : server_(std::move(server)),
      columnPropertyNames_(std::make_shared<TextCollection>(std::move(columns.propertyNames))),
      columnWidths_(std::make_shared<ColumnWidthCollection>(std::move(columns.widths))),
      defaultColumnOrder_(std::make_shared<TextCollection>(std::move(columns.defaultOrder))) {}

void ViewLogicBase::setNumberConvConfig(std::shared_ptr<IKTLConfig> ncconfig) { numberConverter_ = std::move(ncconfig); }
void ViewLogicBase::addDeviceType(const std::u16string& s) { deviceTypes_->add(s); }
void ViewLogicBase::setlocalisationprovider(std::shared_ptr<LocalisationProvider> lp) { localisation_ = std::move(lp); }
void ViewLogicBase::SetDirectoryListView(ComPtr<IDispatch> dlv) { directoryListView_ = std::move(dlv); }
ComPtr<IDispatch> ViewLogicBase::GetDirectoryListView() { return directoryListView_; }

// Throws until setlocalisationprovider has supplied the captions, so that call must come before
// anything that shows text.
LocalisationProvider& ViewLogicBase::captions() const {
    if (!localisation_) server::throwObjectNotSet();
    return *localisation_;
}

// Returns an index counted from 0, so a match at position 3 gives 2. The answer is -1 both when
// nothing matches and when no provider list exists yet.
LONG ViewLogicBase::DevIdxByUid(std::u16string DeviceUid) {
    if (!providers_) return -1;
    for (LONG position = 1; position <= providers_->count(); ++position) {
        if (server::uid(server::require(providers_->item(position))) == DeviceUid) return position - 1;
    }
    return -1;
}

ABCommandResult ViewLogicBase::Download(SHORT index) {
    return server::downloadSynchronously(providerAt(index + 1).get()).result;
}

LONG ViewLogicBase::getCurrentDevId() { return currentDevId_; }
LONG ViewLogicBase::getCurrentDevIdx() { return currentDevIdx_; }
std::shared_ptr<const TextCollection> ViewLogicBase::getABProviderTypes() { return deviceTypes_; }

ABProviderStates ViewLogicBase::GetProviderState(SHORT index) { return server::state(providerAt(index + 1).get()); }

std::shared_ptr<const TextCollection> ViewLogicBase::GetProviderDevIds() { return providerIds_; }
std::shared_ptr<const ColumnWidthCollection> ViewLogicBase::GetColumnWidths() { return columnWidths_; }
std::shared_ptr<const ProviderCollection> ViewLogicBase::GetProviders() { return providers_; }

// Makes one tab per device type, in the order the types were added; derived classes address the
// tabs by that position. Tabs are appended to those already there, so a second call adds to them.
void ViewLogicBase::PreLoadProviders() {
    for (const auto& type : *deviceTypes_) {
        ComPtr<IABProviders> providers;
        server::check(server::require(server_)->get_Providers(platform::Bstr(std::u16string_view(type)).get(),
                                                              providers.put()));
        providerTabs_->add(providers);
    }
}

std::shared_ptr<const TextCollection> ViewLogicBase::GetColumnsPropertyNames() { return columnPropertyNames_; }
std::shared_ptr<const TextCollection> ViewLogicBase::GetDefaultColumnsOrder() { return defaultColumnOrder_; }
std::shared_ptr<const ProvidersTabCollection> ViewLogicBase::GetABProvidersTab() { return providerTabs_; }
std::shared_ptr<const TextCollection> ViewLogicBase::GetProviderNames() { return providerNames_; }
std::shared_ptr<const TextCollection> ViewLogicBase::getProviderTypes() { return providerTypes_; }

// Compares the full names exactly, without cutting them to any length, and returns the id of the
// first match. The answer is -1 when there is none or an error ends the search.
LONG ViewLogicBase::findThisProviderEntryInThisProvider(IABEntry* ThisEntry, IABProvider* ThisProvider) {
    LONG found = -1;
    guarded({objectName(), "ViewLogic_findThisProviderEntryInThisProvider"}, [&] {
        const std::u16string firstName = GetFirstNamePropName(), lastName = GetLastNamePropName();
        const std::u16string wantedFirst = server::property(ThisEntry, firstName);
        const std::u16string wantedLast = server::property(ThisEntry, lastName);
        const auto entries = server::entries(ThisProvider);
        for (LONG id : server::idents(entries.get())) {
            const auto candidate = server::item(entries.get(), id);
            if (server::property(server::require(candidate), firstName) == wantedFirst &&
                server::property(candidate.get(), lastName) == wantedLast) {
                found = id;
                return;
            }
        }
    });
    return found;
}

// Expects a position counted from 1. Throws when no list has been set up yet.
ComPtr<IABProvider> ViewLogicBase::providerAt(LONG position) const {
    if (!providers_) server::throwObjectNotSet();
    ComPtr<IABProvider> provider = providers_->item(position);
    server::require(provider);
    return provider;
}

// Puts new collections in place instead of emptying the old ones, so a list handed out earlier by
// a getter keeps its contents.
void ViewLogicBase::clearProviders() {
    providers_ = std::make_shared<ProviderCollection>();
    providerTypes_ = std::make_shared<TextCollection>();
    providerNames_ = std::make_shared<TextCollection>();
    providerIds_ = std::make_shared<TextCollection>();
}

// The four lists run in parallel: one position describes one provider in all of them. Add and
// remove through these two methods, or types, names and ids end up beside the wrong provider.
void ViewLogicBase::addProvider(ComPtr<IABProvider> provider, std::u16string type, std::u16string name, LONG id) {
    providers_->add(std::move(provider));
    providerTypes_->add(std::move(type));
    providerNames_->add(std::move(name));
    // Stored as text; selectProvider turns it back into a number.
    providerIds_->add(platform::utf8ToUtf16(std::to_string(id)));
}

// Takes a position counted from 1, unlike the methods that take an index.
void ViewLogicBase::removeProviderAt(LONG position) {
    if (!providers_) server::throwObjectNotSet();
    providers_->remove(position);
    providerTypes_->remove(position);
    providerNames_->remove(position);
    providerIds_->remove(position);
}

void ViewLogicBase::selectProvider(LONG index) {
    if (!providerIds_) server::throwObjectNotSet();
    const LONG position = index + 1;
    // Read before either field is set, so a bad index or an unreadable id leaves the former
    // selection whole.
    const LONG id = std::stol(platform::utf16ToUtf8(providerIds_->item(position)));
    // Holds the position, not the index passed in: selecting index 0 stores 1. DevIdxByUid, in
    // contrast, answers counted from 0.
    currentDevIdx_ = position;
    currentDevId_ = id;
}

// Calls the pane by method name through IDispatch, without arguments, so a misspelt name shows up
// at run time and not when compiling.
void ViewLogicBase::callPane(const char* member) {
    if (!directoryListView_) server::throwObjectNotSet();
    server::check(platform::invokeByName(directoryListView_.get(), std::string_view(member), DISPATCH_METHOD, {}));
}

// Guards a single property under the given procedure name. A failure is reported there and does
// not stop the caller's loop over the remaining properties.
void ViewLogicBase::copyOne(const char* procedure, SchemaLengths& target, SchemaLengths& source, IABEntry* targetEntry,
                            IABEntry* sourceEntry, const std::u16string& targetName, const std::u16string& sourceName,
                            bool convert) {
    guarded({objectName(), procedure}, [&] {
        copyProperty(target, source, targetEntry, sourceEntry, targetName, sourceName, convert, numberConverter());
    });
}

}  // namespace pellion
