// Report and go on: the report's blocks, the dialog that shows them, and
// the debugger line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/debug.h"
#include "platform/modal.h"
#include "common/modErrorHandling.h"

using namespace views;
using ::testing::HasSubstr;

namespace {

// QApplication keeps references to argc and argv, so they are static and outlive it. Qt allows one
// application object at a time; the static pointer creates it on the first call and it is never
// deleted.
QApplication& application() {
    static int argc = 1;
    static char name[] = "views_shared_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace

TEST(ReportError, BlocksCollectUntilTheDialogShowsThemAll) {
    application();
    std::string shownReport, shownDescription, title;
    bool expandedAfterClick = false;
    // The callback plays the user: it reads the dialog, clicks the button and returns the dialog's
    // result. The texts are copied out because the checks run after the dialog is done.
    platform::ModalCapture capture([&](QDialog& dialog) {
        // A cast to a reference throws std::bad_cast if some other dialog is opened.
        auto& box = dynamic_cast<ErrorDialog&>(dialog);
        shownReport = box.Text->toPlainText().toStdString();
        shownDescription = box.lblDesc->text().toStdString();
        title = box.windowTitle().toStdString();
        box.Command1->click();
        expandedAfterClick = box.expanded();
        return int(QDialog::Accepted);
    });
    platform::DebugCapture debug;
    ReportError(RuntimeError(5, "Invalid procedure call", "Pellion"), "wlanxvk", "cp_action", 0, "", ShowReport::No);
    ReportError(RuntimeError(91, "Object not set", "Pellion"), "DirectoryView", "Load", 12, "path=/t result=3",
                ShowReport::No);
    // Two reports are waiting by now, and neither may have opened a dialog.
    EXPECT_TRUE(capture.seen().empty());
    // The last argument is left out, so this call shows the dialog, with the two waiting blocks
    // ahead of its own.
    ReportError(RuntimeError(-2147221504, "Automation error", "Dirvex"), "DLVLogic", "Paste", 0, "");
    ASSERT_EQ(capture.seen().size(), 1u);
    EXPECT_EQ(title, "Pellion.ocx");
    // The label describes only the newest error, while the text box holds all three.
    EXPECT_EQ(shownDescription, "Automation error");
    EXPECT_TRUE(expandedAfterClick);
    // QPlainTextEdit turns CR LF into one line break each.
    const std::string expected =
        "ERROR:5[0x5] \nwlanxvk:cp_action\nin Pellion\nInvalid procedure call\n"
        "ERROR:91[0x5B] \nDirectoryView:Load [line:12]path=/t result=3\n\nin Pellion\nObject not set\n"
        "ERROR:-2147221504[0x80040000] \nDLVLogic:Paste\nin Dirvex\nAutomation error\n";
    QString normalised = QString::fromStdString(shownReport);
    // The block headings give each number in decimal and as its 32 bits in hex, so -2147221504
    // appears as 0x80040000.
    EXPECT_EQ(normalised.replace("\r", "").toStdString(), expected);
    EXPECT_TRUE(lastErrors().empty()) << "the dialog takes the report";
    // The debugger gets one line per report: every line break becomes a backslash and the error
    // number is left out. Details add an empty line, hence the two backslashes in the next check.
    EXPECT_THAT(debug.text(), HasSubstr("Pellion.ocx ERROR:wlanxvk:cp_action\\in Pellion\\Invalid procedure call\n"));
    EXPECT_THAT(debug.text(), HasSubstr("Pellion.ocx ERROR:DirectoryView:Load [line:12]path=/t result=3\\\\in Pellion"));
}
