// How the end of an upload is told to the user: a decision table over the
// command's result, its error code, the provider's state and the status
// flag, with the dialogs that would open recorded.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/Dialogs.h"
#include "QtTestApp.h"
#include "control/Translation.h"
#include "dlgtransferstatus.h"
#include "platform/modal.h"

#include <QLabel>
#include <QPushButton>
#include "platform/debug.h"
#include "platform/msgbox.h"

namespace pellion {
namespace {

// Runs CheckUploadResult with chosen results, error codes, provider states and status flags and
// compares what it shows with what is expected. In the decision table a recording presenter turns
// each dialog call into a Shown value, and a fake snapshot counts the checks made on it. The later
// tests use the plug-in's own presenter: a modal capture answers the transfer status form, and a
// callback takes the place of the form for refused entries.
struct Shown {
    std::string what;  // "box", "failed" or "result"
    std::string text;
    long number = 0;  // style of a box, entries listed, or the result shown
    // Lets EXPECT_EQ compare whole vectors of Shown, so a missing, extra or misplaced dialog fails
    // a row.
    bool operator==(const Shown&) const = default;
};

// Found by googletest through the argument's namespace, so a failed row prints readable values
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << shown.what << "(" << shown.text << ", " << shown.number << ")";
}

class RecordingPresenter final : public DialogPresenter {
public:
    std::vector<Shown> shown;
    // Title and text are joined by "|", so a box without a title is recorded with a leading "|".
    // Answering IDOK at once keeps the test from waiting for a user.
    int messageBox(QWidget*, const QString& text, unsigned style, const QString& title) override {
        shown.push_back({"box", (title + "|" + text).toStdString(), static_cast<long>(style)});
        return IDOK;
    }
    // The count is read at the moment of the call, so it tells whether the snapshot had been
    // checked by then.
    void showFailedEntries(QWidget*, UploadedEntryList& entries) override {
        shown.push_back({"failed", "", entries.Count()});
    }
    void showTransferResult(QWidget*, ABCommandResult result) override {
        shown.push_back({"result", "", static_cast<long>(result)});
    }
};

// An upload's snapshot whose check finds that the device refused some of it.
class Snapshot final : public UploadedEntryList {
public:
    Snapshot(long held, long refused) : count_(held), refused_(refused) {}
    // From this call on Count() answers the number refused. A snapshot of 5 with 2 refused is
    // recorded as 2 if the check came before the dialog, and as 5 if it did not.
    void CheckResult() override {
        ++checks;
        count_ = refused_;
    }
    long Count() const override { return count_; }
    int checks = 0;

private:
    long count_;
    long refused_;
};

class UploadResult : public testing::Test {
protected:
    RecordingPresenter recorder_;
};

const Shown PhoneBookFull{"box", "|The phone book of the device is full.", MB_OK};
const Shown GeneralFailure{"box", "|The upload failed. The data are loaded again.", MB_OK | MB_ICONWARNING};

TEST(Translation, SingleKeysComeFromTheTranslationFile) {
    EXPECT_EQ(translate("Directory_UI_WLAN_phones_XVK").toStdString(), test::PhonesCaption);
    EXPECT_EQ(translate("No_such_key").toStdString(), "?No_such_key");
}

TEST_F(UploadResult, DecisionTable) {
    struct Row {
        const char* name;
        ABCommandResult result;
        LONG error;
        ABProviderStates state;
        ShowStatus status;
        long refused;
        std::vector<Shown> expected;
        int checks;
    };
    // Codes 1112 and 1506 lead straight to the full phone book box, without a check. The other
    // failures check the snapshot once, and its new count decides: above 0 the refused entries are
    // listed, at 0 the general box appears. The 4 and 6 in the status rows are the values of
    // CommandFinished and CommandCanceled, cast to long by the recorder.
    const std::vector<Row> rows = {
        {"handset full", CommandFailed, 1112, ProviderOpened, ShowStatus::No, 0, {PhoneBookFull}, 0},
        {"serial phone full, any provider", CommandFailed, 1506, ProviderClosed, ShowStatus::Yes, 3, {PhoneBookFull}, 0},
        {"entries refused", CommandFailed, 1113, ProviderOpened, ShowStatus::No, 2, {{"failed", "", 2}}, 1},
        {"failure refusing none", CommandFailed, 1113, ProviderOpened, ShowStatus::No, 0, {GeneralFailure}, 1},
        {"handset left mid-upload", CommandFailed, 1003, ProviderNotAvail, ShowStatus::No, 0, {GeneralFailure}, 1},
        {"handset left, refused some", CommandFailed, 1003, ProviderNotAvail, ShowStatus::No, 1, {{"failed", "", 1}}, 1},
        {"full handset that left", CommandFailed, 1112, ProviderNotAvail, ShowStatus::No, 0, {PhoneBookFull}, 0},
        {"finished, no status", CommandFinished, 0, ProviderOpened, ShowStatus::No, 0, {}, 0},
        {"finished, status", CommandFinished, 0, ProviderOpened, ShowStatus::Yes, 0, {{"result", "", 4}}, 0},
        {"cancelled, status", CommandCanceled, 0, ProviderOpened, ShowStatus::Yes, 0, {{"result", "", 6}}, 0},
        {"finished, provider gone", CommandFinished, 0, ProviderNotAvail, ShowStatus::Yes, 0, {}, 0},
        {"still running", CommandRunning, 0, ProviderOpened, ShowStatus::Yes, 0, {}, 0},
        {"ready", CommandReady, 0, ProviderOpened, ShowStatus::Yes, 0, {}, 0},
    };
    for (const Row& row : rows) {
        // One recorder serves the whole table, so the dialogs of the row before must go first.
        recorder_.shown.clear();
        // Five held entries differ from every refused count in the table, so a count taken before
        // the check cannot pass for one taken after it.
        Snapshot entries(5, row.refused);
        platform::DebugCapture debug;
        CheckUploadResult(recorder_, row.result, row.error, row.state, entries, nullptr, row.status);
        EXPECT_EQ(recorder_.shown, row.expected) << row.name;
        EXPECT_EQ(entries.checks, row.checks) << row.name;
        // The trace line is expected in each row, also in those that open no dialog.
        const std::string line = "CheckUploadResult-> res:" + std::to_string(static_cast<int>(row.result)) +
                                 ", err:" + std::to_string(row.error) +
                                 ", state:" + std::to_string(static_cast<int>(row.state));
        EXPECT_TRUE(debug.contains(line)) << row.name << ": " << debug.text();
    }
}

TEST(TransferStatus, AFinishedOrCancelledTransferIsToldInTheStatusForm) {
    struct Row {
        ABCommandResult result;
        const char* status;
    };
    for (const Row& row : {Row{CommandFinished, "Successful"}, Row{CommandCanceled, "Aborted"}}) {
        std::vector<std::string> seen;
        // The handler acts as the user while the form is modal; without it the call would wait for
        // a click.
        platform::ModalCapture answer([&](QDialog& dialog) {
            auto* form = dynamic_cast<dlgtransferstatus*>(&dialog);
            // Any other dialog leaves seen empty, and the comparison at the end of the loop then
            // fails.
            if (!form) return 0;
            seen = {form->windowTitle().toStdString(), form->lblStaticStatus->text().toStdString(),
                    form->lblDynamicStatus->text().toStdString(), form->OKButton->text().toStdString()};
            if (row.result == CommandFinished) {
                form->show();
                test::saveScreenshot(*form, "transfer_status");
            }
            // The texts were read above, before this click ends the form.
            form->OKButton->click();
            return form->result();
        });
        Snapshot entries(1, 0);
        const auto presenter = pluginDialogPresenter([](QWidget*, UploadedEntryList&) {});
        CheckUploadResult(*presenter, row.result, 0, ProviderOpened, entries, nullptr, ShowStatus::Yes);
        EXPECT_EQ(seen, (std::vector<std::string>{"Distribution lists", "Status of the transfer:", row.status, "Finish"}));
    }
}

TEST(TransferStatus, AnotherResultLeavesTheStatusLineAsItWas) {
    dlgtransferstatus form;
    // The first result puts "Successful" in the line; the second has no text of its own and must
    // not blank or replace it.
    form.ShowResult(CommandFinished);
    form.ShowResult(CommandRunning);
    EXPECT_EQ(form.lblDynamicStatus->text(), "Successful");
}

TEST(PluginPresenter, RefusedEntriesGoToTheFormItWasMadeWith) {
    QWidget owner;
    QWidget* shownOver = nullptr;
    // No count can be -1, so the value shows whether the callback ran at all.
    long listed = -1;
    const auto presenter = pluginDialogPresenter([&](QWidget* over, UploadedEntryList& entries) {
        shownOver = over;
        listed = entries.Count();
    });
    // Five held and two refused: the callback must see 2, hence the list after the check.
    Snapshot entries(5, 2);
    CheckUploadResult(*presenter, CommandFailed, 1113, ProviderOpened, entries, &owner, ShowStatus::No);
    EXPECT_EQ(shownOver, &owner);
    EXPECT_EQ(listed, 2);
}

TEST(PluginPresenter, IsNotMadeWithoutTheFormOfRefusedEntries) {
    // An empty callback is turned down when the presenter is made, not later at the first upload
    // with refused entries.
    EXPECT_THROW(pluginDialogPresenter({}), std::invalid_argument);
}

}  // namespace
}  // namespace pellion
