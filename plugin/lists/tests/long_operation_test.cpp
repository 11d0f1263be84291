// The shape of the plug-in's long-operation dialogs, shown through the
// modal seam and run in their real modal loops offscreen: the work runs
// once however often the dialog is activated, and the dialog closes
// however the work ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <stdexcept>

#include "QtTestApp.h"
#include "control/LongOperationDialog.h"
#include "platform/debug.h"
#include "platform/modal.h"

namespace pellion::lists {
namespace {

class Probe final : public LongOperationDialog {
public:
    explicit Probe(std::function<void(Probe&)> work) : LongOperationDialog("Probe"), work_(std::move(work)) {}
    int runs = 0;

private:
    void Run() override {
        ++runs;
        work_(*this);
    }
    std::function<void(Probe&)> work_;
};

// Runs every modal in its own loop: a long-operation dialog until its work
// hides it, any other one until a queued click closes it.
platform::ModalCapture realLoops() {
    return platform::ModalCapture([](QDialog& dialog) {
        if (!dynamic_cast<LongOperationDialog*>(&dialog)) QTimer::singleShot(0, &dialog, [&dialog] { dialog.accept(); });
        return test::execWithin(dialog);
    });
}

TEST(LongOperationDialog, ASecondActivationRunsNoSecondWorker) {
    auto loops = realLoops();
    Probe dialog([](Probe& self) {
        // A second run is counted and ends at once, so that the test fails
        // instead of nesting runs without end.
        if (self.runs > 1) return;
        // A nested box that closes activates the dialog again, and so does
        // the activation event a caller might deliver itself.
        QDialog box(&self);
        box.setWindowTitle("nested");
        platform::execModal(box);
        self.Form_Activate();
        self.activateWindow();
        QCoreApplication::processEvents();
    });
    dialog.showModal();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.runs, 1) << "the work ran again at an activation";
    EXPECT_TRUE(dialog.started());
    EXPECT_FALSE(dialog.isVisible());
}

TEST(LongOperationDialog, AWorkerThatThrowsStillClosesTheDialogAndIsReported) {
    platform::DebugCapture debug;
    auto loops = realLoops();
    Probe dialog([](Probe&) { throw std::runtime_error("device gone"); });
    dialog.showModal();  // returns: a dialog left open would hang here
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_FALSE(dialog.isVisible());
    bool reported = false;
    for (const auto& piece : debug.pieces())
        reported = reported || (piece.find("Probe") != std::string::npos && piece.find("Run") != std::string::npos);
    EXPECT_TRUE(reported);
}

TEST(LongOperationDialog, TheUserCannotCloseItWhileTheWorkRuns) {
    auto loops = realLoops();
    bool visibleAfterEscape = false;
    Probe dialog([&](Probe& self) {
        static_cast<QDialog&>(self).reject();
        self.close();
        visibleAfterEscape = self.isVisible();
    });
    dialog.SetCommandLabel(u"Closing");
    dialog.showModal();
    EXPECT_TRUE(visibleAfterEscape);
    EXPECT_EQ(dialog.ProgressLabel->text(), "Closing");
}

}  // namespace
}  // namespace pellion::lists
