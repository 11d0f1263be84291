// Kalmora with the real plug-in and servers and a simulated handset on this
// process's own loopback network: while the directory page loads, deletes,
// undeletes or closes the handset, another command arrives (a click on
// another page, a second Delete, a drop, a device change). It is not run
// inside the first: the page ends as the first command left it, only the
// selected entries leave the handset, and no error is raised.
//
// The handset holds its answer to the operation's message until the other
// command has been delivered, so that it arrives while the operation's
// worker waits; the close, which waits for no answer, is met when its
// dialog shows.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "HostedHandsetFixture.h"
#include "LoopbackNet.h"
#include "MainWindow.h"
#include "handsetsim/HandsetSimulator.h"

using namespace kalmoratest;

namespace {

constexpr const char* kMac = "00:01:3E:00:00:35";
constexpr const char* kPin = "520817";

// Messages of the directory exchange the handset is held at.
constexpr std::uint16_t kRead = 32;
constexpr std::uint16_t kWrite = 34;
constexpr std::uint16_t kDelete = 36;

const char* const kCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Adams;Ada;;;\r\nFN:Ada Adams\r\nTEL;TYPE=WORK,VOICE:+49 30 1111\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Young;Dora;;;\r\nFN:Dora Young\r\nTEL;TYPE=WORK,VOICE:+49 89 4444\r\nEND:VCARD\r\n";

enum class Operation { Load, Delete, Undelete, Close };
enum class Arrival { PageClick, SecondDelete, Drop, DeviceChange };

struct Case {
    Operation operation;
    Arrival arrival;
};

std::string nameOf(Operation operation) {
    switch (operation) {
        case Operation::Load: return "Load";
        case Operation::Delete: return "Delete";
        case Operation::Undelete: return "Undelete";
        case Operation::Close: return "Close";
    }
    return {};
}

std::string nameOf(Arrival arrival) {
    switch (arrival) {
        case Arrival::PageClick: return "AClickOnAnotherPage";
        case Arrival::SecondDelete: return "ASecondDelete";
        case Arrival::Drop: return "ADrop";
        case Arrival::DeviceChange: return "ADeviceChange";
    }
    return {};
}

// Holds the handset at one message: the action runs on the user-interface
// thread, inside the wait of the operation that sent the message, and the
// handset answers once it has run.
class StopPoint {
public:
    void arm(std::uint16_t type, std::function<void()> action) {
        std::lock_guard lock(mutex_);
        type_ = type;
        action_ = std::move(action);
        armed_ = true;
        released_ = false;
    }
    // On the handset's thread.
    void onMessage(std::uint16_t type) {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            if (!armed_ || type != type_) return;
            armed_ = false;
            action = std::move(action_);
        }
        QMetaObject::invokeMethod(
            &context_,
            [this, action] {
                action();
                std::lock_guard lock(mutex_);
                released_ = true;
                changed_.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; })) timedOut_ = true;
    }
    bool reached() {
        std::lock_guard lock(mutex_);
        return released_;
    }
    bool timedOut() {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

private:
    QObject context_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint16_t type_ = 0;
    std::function<void()> action_;
    bool armed_ = false;
    bool released_ = false;
    bool timedOut_ = false;
};

class LongOperations : public HostedHandsetTest {
protected:
    void SetUp() override {
        HostedHandsetTest::SetUp();
        if (HasFatalFailure()) return;
        writeAddressBook(kCards);
        auto config = pairedHandset(net.config(1, kMac), kPin, "Desk phone");
        writeBook(config);
        config.beforeAnswer = [this](std::uint16_t type) { stop.onMessage(type); };
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
    }
    void TearDown() override {
        HostedHandsetTest::TearDown();
        handset.reset();
    }

    static void writeBook(const handsetsim::HandsetConfig& config) {
        std::ofstream out(config.phoneBook, std::ios::binary);
        out << "Index";
        for (const auto& column : config.columns) out << '\t' << column;
        out << '\n';
        const std::vector<std::pair<const char*, const char*>> people = {
            {"Anna", "Berg"}, {"Carla", "Cruz"}, {"Bob", "Meyer"}};
        int index = 0;
        for (const auto& [first, last] : people) {
            out << ++index;
            for (const auto& column : config.columns) {
                out << '\t';
                if (column == "FirstName") out << first;
                if (column == "LastName") out << last;
                if (column == "NumberMobile") out << "0171 " << index;
                if (column.rfind("Type", 0) == 0 || column == "Group" || column == "ArchiveFlag") out << '0';
            }
            out << '\n';
        }
    }

    // The handset's phone book: its last names, sorted.
    std::vector<std::string> handsetNames() const {
        const auto& columns = handset->config().columns;
        const auto at = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), "LastName") - columns.begin());
        std::vector<std::string> names;
        for (const auto& [index, fields] : handset->phoneBook()) names.push_back(platform::utf16ToUtf8(fields.at(at)));
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> toolbarKeys() {
        std::vector<std::string> keys;
        for (const auto& button : window().toolbarButtons())
            if (button.style != 3) keys.push_back(button.key);
        return keys;
    }
    bool directoryPageShown() const {
        auto* pane = find<QWidget>("DLVRight");
        return pane && pane->isVisible();
    }
    // Both panes listed: the address book, and the handset opened.
    bool loaded() {
        auto* handsets = find<QComboBox>("cbCombo", "DLVRight");
        return paneList("DLVLeft").topLevelItemCount() == 2 && handsets && handsets->currentText() == "Desk phone" &&
               paneList("DLVRight").isVisibleTo(&window()) && paneList("DLVRight").topLevelItemCount() == 3;
    }
    void startLoaded() {
        startOnPage("Directories");
        ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << "the page did not load both panes";
        reactivate();
        prepareDrag();
    }
    // What a drag from the address book carries, taken before the operation.
    void prepareDrag() {
        QTreeWidget& pc = paneList("DLVLeft");
        clickRow(pc, rowNamed(pc, "Young"));
        dragged = dragFrom(pc, rowNamed(pc, "Young"));
        ASSERT_NE(dragged, nullptr) << "the address book started no drag";
    }
    void selectOnHandset(const char* lastName) {
        QTreeWidget& phone = paneList("DLVRight");
        QTreeWidgetItem* row = rowNamed(phone, lastName);
        ASSERT_NE(row, nullptr) << lastName;
        clickRow(phone, row);
        ASSERT_EQ(phone.selectedItems().size(), 1);
    }

    // A click as the windowing system delivers it, at a point of a widget.
    void userClick(QWidget& widget, QPoint at) {
        QTest::mouseClick(window().windowHandle(), Qt::LeftButton, {}, widget.mapTo(&window(), at));
    }

    // The other command, delivered while the operation runs.
    void arrive(Arrival arrival) {
        const std::string picture = "longop-" + nameOf(operation_) + "-" + nameOf(arrival);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || !top->isModal()) continue;
            modalsAtArrival << top->objectName();
            const auto* label = top->findChild<QLabel*>("ProgressLabel");
            seenTexts[top->objectName()] = top->windowTitle() + " | " + (label ? label->text() : QString());
            const auto file = std::filesystem::path(KALMORA_ARTEFACTS) / (picture + "-" + top->objectName().toStdString() + ".png");
            top->grab().save(QString::fromStdString(file.string()));
        }
        switch (arrival) {
            case Arrival::PageClick: {
                // The other page than the one the operation works for.
                QTreeWidget& tree = *window().NavigationTree();
                const char* other = operation_ == Operation::Close ? "Directories" : "Registration";
                QTreeWidgetItem* node = window().nodeByKey(std::string("Pellion") + '\0' + other);
                ASSERT_NE(node, nullptr);
                userClick(*tree.viewport(), tree.visualItemRect(node).center());
                break;
            }
            case Arrival::SecondDelete: {
                for (const auto& button : window().toolbarButtons()) {
                    if (button.key != "edit_deleteselection") continue;
                    QWidget* widget = window().SymbolBar()->widgetForAction(button.action);
                    ASSERT_NE(widget, nullptr);
                    userClick(*widget, widget->rect().center());
                }
                break;
            }
            case Arrival::Drop: {
                // Delivered to the window as a windowing system without
                // modal blocking would deliver it.
                QTreeWidget& phone = paneList("DLVRight");
                QWindow* target = window().windowHandle();
                const QPoint at = phone.viewport()->mapTo(&window(), phone.viewport()->rect().center());
                QDragEnterEvent enter(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(target, &enter);
                QDragMoveEvent move(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(target, &move);
                QDropEvent drop(QPointF(at), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(target, &drop);
                dropTaken = drop.isAccepted();
                break;
            }
            case Arrival::DeviceChange: {
                // The handset picked again in the device list, as the list
                // reports a pick.
                auto* handsets = find<QComboBox>("cbCombo", "DLVRight");
                ASSERT_NE(handsets, nullptr);
                emit handsets->activated(handsets->currentIndex());
                break;
            }
        }
        arrived = true;
        saveScreenshot(picture + "-window");
    }

    // The operation, with the other command arriving while it runs.
    void runWithArrival(const Case& c) {
        operation_ = c.operation;
        auto atStop = [this, c] { arrive(c.arrival); };
        switch (c.operation) {
            case Operation::Load:
                stop.arm(kRead, atStop);
                startOnPage("Directories");
                ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << "the page did not load both panes";
                reactivate();
                break;
            case Operation::Delete:
                ASSERT_NO_FATAL_FAILURE(startLoaded());
                ASSERT_NO_FATAL_FAILURE(selectOnHandset("Meyer"));
                stop.arm(kDelete, atStop);
                ASSERT_TRUE(pressToolbarButton("edit_deleteselection"));
                break;
            case Operation::Undelete:
                ASSERT_NO_FATAL_FAILURE(startLoaded());
                ASSERT_NO_FATAL_FAILURE(selectOnHandset("Meyer"));
                ASSERT_TRUE(pressToolbarButton("edit_deleteselection"));
                ASSERT_EQ(handsetNames(), (std::vector<std::string>{"Berg", "Cruz"}));
                stop.arm(kWrite, atStop);
                ASSERT_TRUE(pressToolbarButton("edit_undelete"));
                break;
            case Operation::Close:
                ASSERT_NO_FATAL_FAILURE(startLoaded());
                onDialog = [this, atStop](QDialog& dialog) {
                    if (dialog.objectName() != "closingprogressdialog") return;
                    // Clearing the hook destroys this very closure: what runs
                    // afterwards must be a copy of its own.
                    const auto arrival = atStop;
                    onDialog = nullptr;
                    arrival();
                };
                showPage("Registration");
                ASSERT_TRUE(pumpUntil([&] { return !directoryPageShown(); })) << "the page was not left";
                reactivate();
                break;
        }
    }

    StopPoint stop;
    LoopbackNet net;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    std::unique_ptr<QMimeData> dragged;
    QStringList modalsAtArrival;
    std::map<QString, QString> seenTexts;  // title and label of each modal dialog
    bool arrived = false;
    bool dropTaken = false;
    Operation operation_ = Operation::Load;
};

class ArrivingWhileALongOperationRuns : public LongOperations, public ::testing::WithParamInterface<Case> {};

TEST_P(ArrivingWhileALongOperationRuns, LeavesThePageAsTheFirstCommandLeftIt) {
    const Case c = GetParam();
    ASSERT_NO_FATAL_FAILURE(runWithArrival(c));
    ASSERT_TRUE(arrived) << "the other command never arrived";
    EXPECT_FALSE(stop.timedOut()) << "the handset was held longer than the test allows";
    // It arrived while the operation's own modal dialog was up.
    const std::map<Operation, QString> dialog = {{Operation::Load, "initdevicesprogressdialog"},
                                                 {Operation::Delete, "DlgDeleteSelection"},
                                                 {Operation::Undelete, "DlgUndeleteSelection"},
                                                 {Operation::Close, "closingprogressdialog"}};
    ASSERT_TRUE(modalsAtArrival.contains(dialog.at(c.operation))) << modalsAtArrival.join(", ").toStdString();
    const std::map<Operation, QString> label = {{Operation::Load, "Loading the directories..."},
                                                {Operation::Delete, "Deleting the entries..."},
                                                {Operation::Undelete, "Restoring the entries..."},
                                                {Operation::Close, "Closing the handset..."}};
    EXPECT_EQ(seenTexts[dialog.at(c.operation)], "Please wait | " + label.at(c.operation))
        << "the caption and label from the translation file";
    EXPECT_FALSE(dropTaken) << "a drop was taken inside the operation";
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    switch (c.operation) {
        case Operation::Load:
        case Operation::Undelete:
            EXPECT_EQ(handsetNames(), (std::vector<std::string>{"Berg", "Cruz", "Meyer"}));
            EXPECT_EQ(column(paneList("DLVRight"), 0), (QStringList{"Berg", "Cruz", "Meyer"}));
            EXPECT_TRUE(directoryPageShown());
            break;
        case Operation::Delete:
            EXPECT_EQ(handsetNames(), (std::vector<std::string>{"Berg", "Cruz"})) << "only the selected entry goes";
            EXPECT_EQ(column(paneList("DLVRight"), 0), (QStringList{"Berg", "Cruz"}));
            EXPECT_TRUE(directoryPageShown());
            // The deletion the user made can still be undone.
            EXPECT_TRUE(pressToolbarButton("edit_undelete"));
            EXPECT_EQ(handsetNames(), (std::vector<std::string>{"Berg", "Cruz", "Meyer"}));
            break;
        case Operation::Close:
            EXPECT_EQ(handsetNames(), (std::vector<std::string>{"Berg", "Cruz", "Meyer"}));
            EXPECT_FALSE(directoryPageShown()) << "the registration page the user chose is shown";
            EXPECT_EQ(toolbarKeys(), std::vector<std::string>{"help_contents"});
            break;
    }
    EXPECT_TRUE(answered.empty()) << answered.front().toStdString();
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Operation operation : {Operation::Load, Operation::Delete, Operation::Undelete, Operation::Close})
        for (Arrival arrival : {Arrival::PageClick, Arrival::SecondDelete, Arrival::Drop, Arrival::DeviceChange})
            cases.push_back({operation, arrival});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachOperationAndArrival, ArrivingWhileALongOperationRuns, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return nameOf(param.param.operation) + "With" + nameOf(param.param.arrival);
                         });

// A click on another page that reaches the host as a queued event while
// the device lists load: the load ends whole, then the page the user chose
// is shown with its own toolbar, and the host and the plug-in agree on it,
// so that a click back on the directories loads them again.
TEST_F(LongOperations, APageClickQueuedDuringTheLoadRunsAfterIt) {
    std::vector<std::string> toolbarWhenQueued;
    stop.arm(kRead, [&] {
        QTreeWidgetItem* node = window().nodeByKey(std::string("Pellion") + '\0' + "Registration");
        ASSERT_NE(node, nullptr);
        emit window().NavigationTree()->itemClicked(node, 0);
        toolbarWhenQueued = toolbarKeys();
        arrived = true;
    });
    startOnPage("Directories");
    ASSERT_TRUE(pumpUntil([&] { return arrived && !directoryPageShown(); })) << "the registration page was not shown";
    reactivate();
    EXPECT_NE(std::find(toolbarWhenQueued.begin(), toolbarWhenQueued.end(), "edit_deleteselection"),
              toolbarWhenQueued.end())
        << "the page switch ran inside the load";
    EXPECT_EQ(toolbarKeys(), std::vector<std::string>{"help_contents"});
    EXPECT_EQ(handsetNames(), (std::vector<std::string>{"Berg", "Cruz", "Meyer"}));
    EXPECT_TRUE(answered.empty()) << answered.front().toStdString();

    showPage("Directories");
    ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << "a click back on the directories did not load them";
    reactivate();
    EXPECT_TRUE(answered.empty()) << answered.front().toStdString();
}

}  // namespace
