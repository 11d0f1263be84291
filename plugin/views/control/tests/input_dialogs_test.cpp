// The input and PIN forms as a user drives them: typing and deleting, OK,
// Cancel, the close box and the help button.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "Dialogs.h"
#include "Help.h"
#include "pellion/LocalisationProvider.h"
#include "platform/modal.h"
#include "platform/htmlhelp.h"
#include "QtTestApp.h"
#include "dlgInput.h"
#include "dlgPIN.h"

namespace pellion {
namespace {

// Drives the input form and the PIN form with simulated keys and clicks and reads the result each
// leaves behind. Most tests show a form without a modal loop, so control comes back after each
// event and the state can be checked between steps. The LocalisedInputBox test makes the modal
// call itself and lets a capture answer in the user's place. Both forms start out cancelled.
std::shared_ptr<LocalisationProvider> texts() {
    auto lp = std::make_shared<LocalisationProvider>();
    lp->Initialize();
    lp->ReadLocStrings();
    return lp;
}

// Sends key events instead of setting the text, so the form reacts as it does to a user.
void type(QLineEdit* edit, const QString& text) { QTest::keyClicks(edit, text); }
void backspace(QLineEdit* edit, int times) {
    for (int i = 0; i < times; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
}

TEST(InputDialog, OkFollowsTheTextWithoutItsBlanks) {
    dlgInput form;
    form.show();
    // The result is cancelled before anything happens, so a form that ends without OK already
    // carries the right answer.
    EXPECT_EQ(form.mResult, DialogResult::Cancelled);
    EXPECT_EQ(form.helpContextId(), dlgInput::DefaultHelpContext);
    EXPECT_FALSE(form.OKButton->isEnabled());
    type(form.txtInput, "   ");
    EXPECT_FALSE(form.OKButton->isEnabled()) << "blanks only";
    type(form.txtInput, "Team");
    EXPECT_TRUE(form.OKButton->isEnabled());
    // Takes "Team" off again and leaves the three blanks typed first, which do not count as text.
    backspace(form.txtInput, 4);
    EXPECT_FALSE(form.OKButton->isEnabled()) << "back to blanks";
    type(form.txtInput, " A ");
    EXPECT_TRUE(form.OKButton->isEnabled());
    form.lblCaption->setText("Name of the distributor:");
    test::saveScreenshot(form, "dlgInput");
}

TEST(InputDialog, OkAndCancelEndTheFormWithTheirResults) {
    {
        dlgInput form;
        form.show();
        type(form.txtInput, "Sales");
        QTest::mouseClick(form.OKButton, Qt::LeftButton);
        EXPECT_EQ(form.mResult, DialogResult::OK);
        EXPECT_FALSE(form.isVisible());
        // The caller reads the text after the form has closed, so closing must not clear it.
        EXPECT_EQ(form.txtInput->text(), "Sales");
    }
    {
        dlgInput form;
        form.show();
        type(form.txtInput, "Sales");
        QTest::mouseClick(form.CancelButton, Qt::LeftButton);
        EXPECT_EQ(form.mResult, DialogResult::Cancelled);
        EXPECT_FALSE(form.isVisible());
    }
    {
        dlgInput form;
        form.show();
        type(form.txtInput, "Sales");
        form.close();
        EXPECT_EQ(form.mResult, DialogResult::Cancelled) << "the close box";
    }
}

TEST(InputDialog, HelpOpensTheContextAndFallsBackToTheDefaultTopic) {
    // The help file is a setting of the whole application, so it is taken back at the end of this
    // test.
    setApplicationHelpFile("/opt/help/directories.html");
    dlgInput form;
    form.setHelpContextId(31);
    form.show();
    {
        // Records the help requests instead of opening a viewer.
        platform::HtmlHelpCapture help;
        QTest::mouseClick(form.cmdHelp, Qt::LeftButton);
        const auto requests = help.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].file, "/opt/help/directories.html");
        EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
        EXPECT_EQ(requests[0].data, 31u);
    }
    {
        // A context without its page: the file's default topic.
        platform::HtmlHelpCapture help([](const platform::HelpRequest& request) {
            // Refuses the request for a context and accepts others, so the form has to make a
            // second request.
            return request.command != HH_HELP_CONTEXT;
        });
        QTest::mouseClick(form.cmdHelp, Qt::LeftButton);
        const auto requests = help.requests();
        // The first request is the refused context, the second the default topic, which carries no
        // context number.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].command, HH_DISPLAY_TOPIC);
        EXPECT_EQ(requests[1].data, 0u);
    }
    EXPECT_TRUE(form.isVisible()) << "help leaves the form open";
    setApplicationHelpFile("");
}

TEST(PinDialog, OkOnlyForAPinThatIsNotEmpty) {
    dlgPIN form;
    form.load(texts());
    EXPECT_EQ(form.windowTitle(), "Phone login");
    EXPECT_EQ(form.cmdOK->text(), "OK");
    EXPECT_EQ(form.Label2->text(), "MAC address");
    form.MacAddress->setText("00:01:E3:4A:22:10");
    form.FriendlyName->setText("Reception");
    form.show();
    EXPECT_EQ(form.result, DialogResult::Cancelled);
    EXPECT_FALSE(form.cmdOK->isEnabled());
    type(form.dlgPINEntry, "0815");
    EXPECT_TRUE(form.cmdOK->isEnabled());
    // The field shows one mask character for each digit, never the PIN itself.
    EXPECT_EQ(form.dlgPINEntry->displayText(), "****");
    test::saveScreenshot(form, "dlgPIN");

    // Typed and deleted again: an empty PIN would only count toward the
    // refusals that block the handset.
    backspace(form.dlgPINEntry, 4);
    EXPECT_FALSE(form.cmdOK->isEnabled());
    // Return would normally press the form's default button; with OK disabled it must do nothing.
    QTest::keyClick(form.dlgPINEntry, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible()) << "Enter with an empty PIN does not confirm";
    EXPECT_EQ(form.result, DialogResult::Cancelled);
    // While the form is unconfirmed there is no PIN to hand out.
    EXPECT_TRUE(form.takePIN().isEmpty());
}

TEST(PinDialog, OkHandsThePinOverOnceAndClearsIt) {
    dlgPIN form;
    form.show();
    // This form was shown without load(): taking a PIN does not depend on its captions.
    type(form.dlgPINEntry, "4711");
    QTest::mouseClick(form.cmdOK, Qt::LeftButton);
    EXPECT_EQ(form.result, DialogResult::OK);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.takePIN(), "4711");
    // The first call gave the PIN away and cleared it, so it does not linger in the form; the
    // entry field is empty as well.
    EXPECT_TRUE(form.takePIN().isEmpty()) << "read once";
    EXPECT_TRUE(form.dlgPINEntry->text().isEmpty());
}

TEST(PinDialog, CancelAndTheCloseBoxLeaveTheResultCancelled) {
    for (bool closeBox : {false, true}) {
        dlgPIN form;
        form.show();
        type(form.dlgPINEntry, "1234");
        if (closeBox)
            form.close();
        else
            QTest::mouseClick(form.cmdCancel, Qt::LeftButton);
        EXPECT_EQ(form.result, DialogResult::Cancelled) << closeBox;
        EXPECT_FALSE(form.isVisible());
        // "1234" was typed, but a cancelled form must not give it to a caller who forgets to look
        // at the result.
        EXPECT_TRUE(form.takePIN().isEmpty()) << closeBox;
    }
}

TEST(InputBox, OkHandsBackTheTextAndCancelKeepsIt) {
    auto lp = texts();
    // Serves as both input and output: it fills the field at the start and takes the new text on
    // OK.
    std::u16string text = u"Old name";
    {
        platform::ModalCapture answer([](QDialog& dialog) {
            // A cast to a reference throws if another dialog opened, so the checks below cannot
            // run on the wrong form.
            auto& form = dynamic_cast<dlgInput&>(dialog);
            EXPECT_EQ(form.windowTitle(), "Distributors") << "a title carries no trailing ...";
            EXPECT_EQ(form.lblCaption->text(), "Preview");
            EXPECT_EQ(form.txtInput->selectedText(), "Old name") << "preselected";
            EXPECT_EQ(form.helpContextId(), 44);
            EXPECT_EQ(form.OKButton->text(), "OK");
            EXPECT_EQ(form.cmdHelp->text(), "Help");
            form.txtInput->setText("Sales team");
            test::saveScreenshot(form, "dlgInput-inputbox");
            form.OKButton->click();
            // The capture's return value stands for what the modal call would have returned.
            return dialog.result();
        });
        // The two keys are looked up for title and caption, and 44 must arrive in the form as its
        // help context.
        EXPECT_EQ(LocalisedInputBox(*lp, "Distributors3DOTS", "Directory_UI_Preview", text, nullptr, Preselect::Yes, 44),
                  DialogResult::OK);
        EXPECT_EQ(answer.seen().size(), 1u);
    }
    EXPECT_EQ(text, u"Sales team");
    {
        platform::ModalCapture answer([](QDialog& dialog) {
            auto& form = dynamic_cast<dlgInput&>(dialog);
            EXPECT_TRUE(form.txtInput->selectedText().isEmpty()) << "not preselected";
            // Changes the field before cancelling, so the last check proves that the caller's text
            // is not touched.
            form.txtInput->setText("Something else");
            form.CancelButton->click();
            return dialog.result();
        });
        EXPECT_EQ(LocalisedInputBox(*lp, "Distributors3DOTS", "Directory_UI_Preview", text, nullptr, Preselect::No, 44),
                  DialogResult::Cancelled);
    }
    EXPECT_EQ(text, u"Sales team");
}

}  // namespace
}  // namespace pellion
