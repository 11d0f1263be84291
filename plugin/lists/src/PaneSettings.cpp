// The pane's per-user settings: the device shown last, the order of the
// list's columns and its sorting (the texts' rules are ListRules').
#include "lists/DLVLogic.h"

#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QTimer>
#include <QTreeWidget>

#include "PaneShared.h"
#include "common/Globals.h"
#include "control/DVLogic.h"
#include "control/DirectoryView.h"
#include "control/DirectoryListView.h"
#include "control/SharedModules.h"
#include "logic/ServerCalls.h"
#include "logic/abstractViewLogic.h"
#include "platform/text.h"

namespace pellion::lists {
namespace {

// Passed to userSetting as the default, so getting it back means that no device was stored. It
// must never equal a real uid.
constexpr const char* kNoLastUsed = "UnknownCommDeviceFlyingObjectsadfasdf";

}  // namespace

using platform::ComPtr;
using namespace panes;

// Returns true only when the stored device was selected. On every other way out, a failure
// included, it returns false and LoadProvidersFinished shows the first device.
bool DLVLogic::LoadLastUsedDirRegSetting() {
    bool restored = false;
    guarded({kObject, "LoadLastUsedDirRegSetting"}, [&] {
        const std::string name = std::string("LastUsed") + paneSideName(side_) + "Dir";
        const std::string uid = userSetting(pageLogic().regfoldername, name, kNoLastUsed);
        if (uid == kNoLastUsed) return;
        const LONG index = mLogic->DevIdxByUid(platform::utf8ToUtf16(uid));
        // The stored device is not in the present list.
        if (index == -1) return;
        // A handset may stay searching for good: wait a while with the window
        // alive, then leave it and show the first device instead.
        ComPtr<dirvex::IABProvider> provider = providerAtLine(index);
        // Taken once before the loop, from a clock that changes of the system time do not move.
        const auto deadline = std::chrono::steady_clock::now() + searchWaitLimit;
        ABProviderStates state = server::state(provider.get());
        while (state == ProviderSearching) {
            if (std::chrono::steady_clock::now() >= deadline) {
                trace("LoadLastUsedDirRegSetting: the last used device is still searching");
                return;
            }
            // A local event loop of 20 ms keeps the window and the server's events served between
            // two looks at the state. A plain sleep would freeze both. Other handlers can
            // therefore run during this wait.
            QEventLoop wait;
            QTimer::singleShot(20, &wait, &QEventLoop::quit);
            wait.exec();
            state = server::state(provider.get());
        }
        views::SetBusyCursor(views::Busy::Off);
        pane_.cbCombo->setCurrentIndex(static_cast<int>(index));
        cbCombo_Click();
        views::SetBusyCursor(views::Busy::On);
        if (pane_.cbCombo->count() > 0) mLogic->setCurrentDevByIndex(comboLine());
        restored = true;
    });
    return restored;
}

void DLVLogic::SaveLastUsedDirRegSetting(PaneSide side) {
    // Without a current device nothing is written, so the value stored earlier survives.
    if (!mLogic || mLogic->getCurrentDevIdx() == -1) return;
    ComPtr<dirvex::IABProvider> provider = mLogic->GetProviders()->item(mLogic->getCurrentDevIdx());
    saveUserSetting(pageLogic().regfoldername, std::string("LastUsed") + paneSideName(side) + "Dir",
                    platform::utf16ToUtf8(server::uid(server::require(provider))));
}

// A stored order is used as parsed. The Default kind takes the view logic's order instead, and the
// Natural kind leaves the columns where they are.
void DLVLogic::loadColumnOrder(PaneSide side) {
    QHeaderView* header = pane_.lvListView->header();
    const int columns = pane_.lvListView->columnCount();
    const std::string text = userSetting(pageLogic().regfoldername, std::string(paneSideName(side)) + "ColumnsOrder", "");
    ColumnOrderChoice choice = parseColumnOrder(text, columns);
    if (choice.kind == ColumnOrderChoice::Kind::Default) {
        const auto defaults = mLogic->GetDefaultColumnsOrder();
        const auto order = defaultColumnOrder(defaults ? defaults->values() : std::vector<std::u16string>{}, columns);
        if (!order) return;
        choice.order = *order;
    } else if (choice.kind == ColumnOrderChoice::Kind::Natural) {
        return;
    }
    // Fills the positions from left to right, so a placed column is not moved again. The position
    // is looked up anew each time because earlier moves shift the others. For the order 2, 1, 0
    // the header goes from 0, 1, 2 to 2, 0, 1 and then to 2, 1, 0.
    for (int visual = 0; visual < columns; ++visual)
        header->moveSection(header->visualIndex(choice.order[static_cast<std::size_t>(visual)]), visual);
}

// Stores the logical column numbers in visual order, the form loadColumnOrder reads back.
void DLVLogic::savecolumnsorder(PaneSide side) {
    QHeaderView* header = pane_.lvListView->header();
    std::vector<int> order;
    for (int visual = 0; visual < pane_.lvListView->columnCount(); ++visual) order.push_back(header->logicalIndex(visual));
    // A list without columns must not overwrite the stored order.
    if (order.empty()) return;
    saveUserSetting(pageLogic().regfoldername, std::string(paneSideName(side)) + "ColumnsOrder",
                    formatColumnOrder(order));
}

// With nothing stored the list is sorted by key 0 with order 0. side_ and the list's columns must
// be set before, as they choose the setting names and go into the parsing.
void DLVLogic::loadSortSettings() {
    const std::string side = paneSideName(side_);
    const std::string& section = pageLogic().regfoldername;
    sort_ = parseSortSettings(userSetting(section, side + "Sorted", "True"), userSetting(section, side + "SortKey", "0"),
                              userSetting(section, side + "SortOrder", "0"), pane_.lvListView->columnCount());
    applySort();
}

// The three names must match those in loadSortSettings, or the sorting is not found again.
void DLVLogic::saveSortSettings() {
    const std::string side = paneSideName(side_);
    const std::string& section = pageLogic().regfoldername;
    const SortTexts texts = formatSortSettings(sort_);
    saveUserSetting(section, side + "Sorted", texts.sorted);
    saveUserSetting(section, side + "SortKey", texts.key);
    saveUserSetting(section, side + "SortOrder", texts.order);
}

}  // namespace pellion::lists
