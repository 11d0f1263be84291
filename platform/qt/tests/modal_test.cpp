// The modal seam: tests answer dialogs and boxes; an unanswered one fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QMessageBox>
#include <memory>

#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/qt_glue.h"

namespace {

// Each test gets a fresh application with the glue installed, so that MessageBoxA reaches
// execModal just as a program's boxes do.
class ModalSeam : public ::testing::Test {
protected:
    void SetUp() override {
        // Static because QApplication refers to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "platform_qt_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        // Needs the application object, which it attaches its notifier to.
        platform::installQtGlue();
    }
    // Destroying the application also removes the glue's hooks, so the next test can install them
    // again.
    void TearDown() override { app_.reset(); }
    std::unique_ptr<QApplication> app_;
};

}  // namespace

// One answer serves both kinds of modal: it fills the field of the dialog and tells the message
// box apart by its title. The box's Yes travels back through the presenter and comes out as IDYES.
TEST_F(ModalSeam, ATestAnswersDialogsAndMessageBoxes) {
    platform::ModalCapture capture([](QDialog& dialog) {
        if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setText("typed");
        // Both results are cast to int because they belong to different enums.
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

// A capture without an answer rejects everything, which stands for closing the window. The
// presenter then turns that into Cancel, No or OK, according to the buttons the box has.
TEST_F(ModalSeam, ABoxClosedWithoutAButtonAnswersItsEscapeChoice) {
    platform::ModalCapture capture;
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OK), IDOK);
}

// No ModalCapture may live here, as it would be asked before the policy variable. The rejected box
// still gives IDOK, the escape choice of a box with one button. The policy goes back to "abort" at
// the end for the tests that follow.
TEST_F(ModalSeam, AProgramStartedByATestLogsItsModalsAndGoesOn) {
    ::setenv("NORVANE_UNANSWERED_MODAL", "answer", 1);
    platform::DebugCapture debug;
    EXPECT_EQ(MessageBoxA(nullptr, "Already running", "Kalmora", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_TRUE(debug.contains("[MODAL] Kalmora: Already running"));
    ::setenv("NORVANE_UNANSWERED_MODAL", "abort", 1);
}

TEST_F(ModalSeam, AnUnansweredModalFailsTheTestInsteadOfHanging) {
    // The threadsafe style starts the test program anew for the child process, as forking a
    // process that may already run threads is unreliable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Under another policy the dialog could open its own loop and the child would hang, so the
    // test stops here if the setting is wrong.
    ASSERT_STREQ(std::getenv("NORVANE_UNANSWERED_MODAL"), "abort") << "the shared test main sets the policy";
    QDialog dialog;
    dialog.setWindowTitle("Forgotten");
    EXPECT_DEATH(platform::execModal(dialog), "left unanswered: \"Forgotten\"");
}

// Needs no fixture, since plainTitle only works on text. "trailing&" covers an ampersand with
// nothing after it, and the list has both the three dots and the single ellipsis character.
TEST(DialogTitle, AMenuTextReadsAsATitle) {
    const struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"&About...", "About"},
        {"&Components...", "Components"},
        {"Transferring entries...", "Transferring entries"},
        {"Distribution lists\u2026", "Distribution lists"},
        {"Save && close", "Save & close"},
        {"Please wait", "Please wait"},
        {"trailing&", "trailing"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::plainTitle(QString::fromUtf8(c.text)), QString::fromUtf8(c.title)) << c.text;
}

TEST_F(ModalSeam, NoDialogShowsAnAcceleratorOrEllipsisInItsTitle) {
    platform::ModalCapture capture;
    QDialog about;
    about.setWindowTitle("&About...");
    platform::execModal(about);
    MessageBoxA(nullptr, "Text", "&Components...", MB_OK);
    const auto seen = capture.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, "About");
    // The title is changed on the dialog itself, not just in the recording.
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(seen[1].title, "Components");
}

// Covers the order in which a title is found: the modal's own, then the one the program set, then
// Qt's display name. A null caption counts as empty.
TEST_F(ModalSeam, AnEmptyCaptionTakesTheApplicationsTitle) {
    platform::ModalCapture capture;
    MessageBoxA(nullptr, "Unset", "", MB_OK);
    platform::setApplicationTitle("Norvane Phone Book Manager");
    MessageBoxA(nullptr, "Empty", "", MB_OK);
    MessageBoxA(nullptr, "Null", nullptr, MB_OK);
    MessageBoxA(nullptr, "Own", "Distribution lists", MB_OK);
    QDialog untitled;
    platform::execModal(untitled);
    // The title is kept for the whole process, so it is emptied again; otherwise later tests would
    // see it.
    platform::setApplicationTitle({});
    const auto seen = capture.seen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].title, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(seen[1].title, "Norvane Phone Book Manager");
    EXPECT_EQ(seen[2].title, "Norvane Phone Book Manager");
    EXPECT_EQ(seen[3].title, "Distribution lists");
    EXPECT_EQ(seen[4].title, "Norvane Phone Book Manager");
}

TEST_F(ModalSeam, ADialogIsWideEnoughForItsTitle) {
    const QString title = "Transferring entries to the handset in the hall";
    QDialog dialog;
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Wait", &dialog));
    // Leaves the dialog as narrow as the word "Wait", so the width measured later can only come
    // from the title.
    dialog.adjustSize();  // as its contents alone would have it
    int width = 0;
    platform::ModalCapture capture([&](QDialog& shown) {
        // The answer runs after the dialog was prepared, so the width is final although the dialog
        // is never shown.
        width = shown.width();
        return int(QDialog::Accepted);
    });
    platform::execModal(dialog);
    QFont bold = dialog.font();
    bold.setBold(true);
    EXPECT_GT(width, QFontMetrics(bold).horizontalAdvance(title));
    // Widening must not cost height: the contents still have to fit.
    EXPECT_GE(dialog.height(), layout->totalMinimumSize().height());
}

TEST_F(ModalSeam, AMessageBoxIsWideEnoughForItsTitle) {
    const QString title = "Norvane Phone Book Manager";
    int width = 0;
    platform::ModalCapture capture([&](QDialog& box) {
        // A message box works out its size when it is shown, so it is shown briefly here; measured
        // before that, the width would say nothing.
        box.show();
        width = box.width();
        box.hide();
        return int(QMessageBox::Ok);
    });
    MessageBoxA(nullptr, "Registered.", title.toUtf8().constData(), MB_OK);
    QFont bold = QApplication::font();
    bold.setBold(true);
    // Asks for 100 pixels beside the title while the code reserves 140, which leaves some slack
    // for differences in font and style.
    EXPECT_GT(width, QFontMetrics(bold).horizontalAdvance(title) + 100) << "room for the title and the window's buttons";
}

// Needs a dialog that really runs, so the policy is emptied for the length of the call and no
// capture is made.
TEST_F(ModalSeam, ClosingAModalGivesTheFocusBackToTheWindowItCameFrom) {
    ::setenv("NORVANE_UNANSWERED_MODAL", "", 1);
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window never became active";
    QDialog dialog;  // no owner, as the wizard's
    dialog.setWindowTitle("Distribution lists");
    bool dialogWasActive = false;
    // Fires once execModal's loop is running. It waits for the dialog to become active before
    // closing it, because without that the focus would never have left the window and the last
    // check would prove nothing.
    QTimer::singleShot(0, &dialog, [&] {
        dialogWasActive = QTest::qWaitForWindowActive(&dialog);
        dialog.accept();
    });
    platform::execModal(dialog);
    ::setenv("NORVANE_UNANSWERED_MODAL", "abort", 1);
    EXPECT_TRUE(dialogWasActive) << "the dialog never became active";
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window did not get the focus back";
}
