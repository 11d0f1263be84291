// Report and go on: the debugger line, the running report and the error
// dialog that shows every error reported since it was last shown.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ViewsTestSupport.h"
#include "logic/ReportError.h"
#include "common/RuntimeError.h"

using namespace pellion;
using namespace viewstest;

namespace {

// Reports an error as a procedure's handler does.
void fail(std::int32_t number, const char* description, const char* object, const char* procedure, LONG line,
          const std::string& extra, ShowReport show) {
    // The error is thrown and caught inside guarded, which hands the handler the object and
    // procedure given here. The line, the extra text and the show flag go to ReportError as they
    // are.
    views::guarded({object, procedure}, [&] { throw views::RuntimeError(number, description, "Dirvex"); },
                   [&](const views::RuntimeError& error, const Where& where) {
                       views::ReportError(error, where.object, where.procedure, line, extra, show);
                   });
}

// Plain copies taken while the dialog is open, so the checks can run after it has gone.
struct SeenDialog {
    QString title, description, report;
    int foldedHeight = 0, expandedHeight = 0;
};

class ReportErrorTest : public testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
};

TEST_F(ReportErrorTest, LinesBlocksAndTheDialog) {
    std::vector<SeenDialog> dialogs;
    // Runs for a dialog that would otherwise wait for a user. It stays empty of calls until a
    // report asks to be shown, which the first size check relies on.
    platform::ModalCapture capture([&](QDialog& dialog) {
        SeenDialog seen{dialog.windowTitle(), dialog.findChild<QLabel*>()->text(),
                        dialog.findChild<QPlainTextEdit*>()->toPlainText()};
        QPushButton* more = nullptr;
        // The button is found by its text, so changing that text in the dialog leaves more null
        // and breaks the click below.
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "...") more = button;
        // Measured before the click and again after it, since the click is what unfolds the
        // report.
        seen.foldedHeight = dialog.height();
        more->click();
        seen.expandedHeight = dialog.height();
        dialogs.push_back(seen);
        return 1;
    });
    platform::DebugCapture debug;

    fail(91, "Object variable not set", "PCViewLogic", "LoadProviders", 0, "", ShowReport::No);
    // The code does not fit a signed 32-bit number, hence the cast. It wraps to -2147220892, and
    // the report shows both that and the hexadecimal form.
    fail(static_cast<std::int32_t>(0x80040264u), "Driver does not exists", "WLANViewLogic", "OpenConnection", 12,
         "C:\\path\r\nERRNO:0xFFFFF002", ShowReport::No);
    EXPECT_TRUE(dialogs.empty());
    // The reports stand one after the other, oldest first. Extra text follows the line number
    // directly and adds a line break of its own, which leaves the blank line before "in Dirvex" in
    // the second block.
    EXPECT_EQ(lastErrors(),
              "ERROR:91[0x5B] \r\nPCViewLogic:LoadProviders\r\nin Dirvex\r\nObject variable not set\r\n"
              "ERROR:-2147220892[0x80040264] \r\nWLANViewLogic:OpenConnection [line:12]C:\\path\r\n"
              "ERRNO:0xFFFFF002\r\n\r\nin Dirvex\r\nDriver does not exists\r\n");
    // The third error is the first to ask for the dialog, so it also brings up the two silent
    // ones.
    fail(5, "Invalid call", "EntryPreviewLogic", "FillProps", 0, "", ShowReport::Yes);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Pellion.ocx");
    // The label carries the newest error alone; the older ones are found in the report text.
    EXPECT_EQ(dialogs[0].description, "Invalid call");
    const QString report = dialogs[0].report;
    EXPECT_LT(report.indexOf("PCViewLogic:LoadProviders"), report.indexOf("WLANViewLogic:OpenConnection"));
    EXPECT_LT(report.indexOf("WLANViewLogic:OpenConnection"), report.indexOf("EntryPreviewLogic:FillProps"))
        << "every error since the dialog was last shown, the newest last";
    EXPECT_GT(dialogs[0].expandedHeight, dialogs[0].foldedHeight);
    // Showing the dialog empties the running report, so the next dialog starts afresh.
    EXPECT_TRUE(lastErrors().empty());

    const auto pieces = debug.pieces();
    // The debugger gets a line for the silent errors as well as for the shown one.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "Pellion.ocx ERROR:PCViewLogic:LoadProviders\\in Dirvex\\Object variable not set\n");
    // Inner line breaks become backslashes, so the blank line after the extra text turns into two
    // in a row. The backslash in C:\path is part of the text itself. The error number is not in
    // this line.
    EXPECT_EQ(pieces[1],
              "Pellion.ocx ERROR:WLANViewLogic:OpenConnection [line:12]C:\\path\\ERRNO:0xFFFFF002\\\\in Dirvex\\"
              "Driver does not exists\n");
    // The first line break found must be the last character, which rules out any earlier one.
    for (const auto& piece : pieces) EXPECT_EQ(piece.find_first_of("\r\n"), piece.size() - 1) << "one line each";
}

}  // namespace
