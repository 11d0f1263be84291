// The modal seam: tests answer dialogs and boxes; an unanswered one fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <memory>

#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/qt_glue.h"

namespace {

class ModalSeam : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "platform_qt_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        platform::installQtGlue();
    }
    void TearDown() override { app_.reset(); }
    std::unique_ptr<QApplication> app_;
};

}  // namespace

TEST_F(ModalSeam, ATestAnswersDialogsAndMessageBoxes) {
    platform::ModalCapture capture([](QDialog& dialog) {
        if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setText("typed");
        return dialog.windowTitle() == "Stop?" ? int(QMessageBox::Yes) : int(QDialog::Accepted);
    });
    QDialog dialog;
    dialog.setWindowTitle("Name");
    auto* edit = new QLineEdit(&dialog);
    EXPECT_EQ(platform::execModal(dialog), QDialog::Accepted);
    EXPECT_EQ(edit->text(), "typed");

    EXPECT_EQ(MessageBoxA(nullptr, "Really stop?", "Stop?", MB_YESNO | MB_ICONQUESTION), IDYES);
    const auto seen = capture.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, "Name");
    EXPECT_EQ(seen[1].text, "Really stop?");
}

TEST_F(ModalSeam, ABoxClosedWithoutAButtonAnswersItsEscapeChoice) {
    platform::ModalCapture capture;
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OK), IDOK);
}

TEST_F(ModalSeam, AProgramStartedByATestLogsItsModalsAndGoesOn) {
    ::setenv("NORVANE_UNANSWERED_MODAL", "answer", 1);
    platform::DebugCapture debug;
    EXPECT_EQ(MessageBoxA(nullptr, "Already running", "pace&link", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_TRUE(debug.contains("[MODAL] pace&link: Already running"));
    ::setenv("NORVANE_UNANSWERED_MODAL", "abort", 1);
}

TEST_F(ModalSeam, AnUnansweredModalFailsTheTestInsteadOfHanging) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_STREQ(std::getenv("NORVANE_UNANSWERED_MODAL"), "abort") << "the shared test main sets the policy";
    QDialog dialog;
    dialog.setWindowTitle("Forgotten");
    EXPECT_DEATH(platform::execModal(dialog), "left unanswered: \"Forgotten\"");
}
