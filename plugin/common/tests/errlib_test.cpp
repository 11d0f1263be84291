// The error store: keeping, raising again as 9000, and the report texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/debug.h"
#include "platform/msgbox.h"
#include "common/errlib.h"

using namespace views;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Runs body as one procedure of the second kind: trap, store, raise at exit.
template <class Body>
void procedure(const std::string& name, Body body) {
    // The handler only records the error, so control reaches the raise below whether body failed
    // or returned normally.
    try {
        body();
    } catch (...) {
        // currentError() reads the exception being handled, so it has to be called inside this
        // handler.
        StoreError(currentError(), name, "frmMain", KeepError::Keep);
    }
    // This stands outside the try block: raised inside it, the stored error would be caught and
    // stored again at the same level instead of reaching the caller.
    RaiseStoredError();
}

// Turns a throwing body into a value the tests can inspect; number 0 marks a body that returned
// normally.
RuntimeError caught(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        return currentError();
    }
    return RuntimeError(0, "nothing raised");
}

int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(FormatErrorCode, EightUpperCaseDigits) {
    // Negative numbers show their two's complement bits, so -1 gives eight F digits. In the fourth
    // case 2000 is 0x7D0, added to a base of 0x80040000.
    const std::pair<std::int32_t, const char*> cases[] = {
        {91, "0x0000005B"}, {0, "0x00000000"}, {-1, "0xFFFFFFFF"}, {kAutomationErrorBase + 2000, "0x800407D0"},
        {9000, "0x00002328"}};
    for (auto [number, text] : cases) EXPECT_EQ(FormatErrorCode(number), text) << number;
}

TEST(StoreError, AnErrorClimbsThreeLevelsWithOneCodeLineAndTheProceduresItPassed) {
    // The innermost body throws 91. Its procedure stores that and raises 9000, and each outer
    // level catches the 9000 and puts its own name in front of the source.
    const auto error = caught([] {
        procedure("AddXMLMenuItems", [] {
            procedure("AddXMLMenuItem", [] {
                procedure("AddMenuItemToSubmenu",
                          [] { throw RuntimeError(kErrObjectNotSet, "Object variable not set", "Kalmora"); });
            });
        });
    });
    EXPECT_EQ(error.number(), 9000);
    EXPECT_EQ(countOf(error.description(), "ErrorCode: "), 1);
    // The code stays that of the first error, 91 or 0x5B, although the two outer levels caught
    // number 9000.
    EXPECT_EQ(error.description(), "Object variable not set\r\n\r\nErrorCode: 0x0000005B");
    EXPECT_EQ(error.source(),
              "frmMain.AddXMLMenuItems\r\nfrmMain.AddXMLMenuItem\r\nfrmMain.AddMenuItemToSubmenu\r\nKalmora");
    // Raising must empty the store, or the next procedure to end normally would raise this old
    // error again.
    EXPECT_FALSE(HasStoredError());

    // The summary prints the number of the error it is given, 9000 or 0x2328, while the
    // description keeps 0x5B. Line breaks in the source become arrows; those in the description
    // stay.
    EXPECT_EQ(ErrorSummary(error, "AddXMLMenu", "frmMain"),
              "frmMain->AddXMLMenu err:0x00002328,src:frmMain.AddXMLMenuItems->frmMain.AddXMLMenuItem->"
              "frmMain.AddMenuItemToSubmenu->Kalmora,desc:" +
                  error.description());
    EXPECT_THAT(ErrorSummary(error, "AddXMLMenu", ""), StartsWith("AddXMLMenu err:"));
}

TEST(StoreError, NothingKeptRaisesNothing) {
    EXPECT_NO_THROW(RaiseStoredError());
    // Drop reports the error without keeping it, so the raise that follows has nothing to throw.
    StoreError(RuntimeError(5, "Invalid call"), "ShowHelp", "frmMain", KeepError::Drop);
    EXPECT_FALSE(HasStoredError());
    EXPECT_NO_THROW(RaiseStoredError());
}

TEST(StoreError, WritesOneIndentedReportAndShowsABoxOnlyWhenAsked) {
    setApplicationTitle("Pellion");
    platform::DebugCapture debug;
    platform::MessageBoxCapture boxes;
    StoreError(RuntimeError(13, "Type mismatch", "src"), "Drop", "", KeepError::Drop, ErrorMessageBox::None);
    EXPECT_TRUE(boxes.boxes().empty());
    // In the debug text each line after the first is indented by four spaces, the blank one
    // included. With an empty module name the source shows the bare procedure, without a leading
    // dot.
    EXPECT_THAT(debug.text(), HasSubstr("Pellion: Type mismatch\r\n    \r\n    ErrorCode: 0x0000000D\r\n    Source: "
                                        "\r\n    Drop\r\n    src\n"));

    StoreError(RuntimeError(13, "Type mismatch"), "Drop", "DirectoryListView", KeepError::Drop,
               ErrorMessageBox::Show);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Error in Pellion");
    // The mask 0xF0 picks the icon bits out of the box type and leaves the button bits aside.
    EXPECT_EQ(boxes.boxes()[0].type & 0xF0, MB_ICONWARNING);
    EXPECT_THAT(boxes.boxes()[0].text, HasSubstr("Source: \r\nDirectoryListView.Drop\r\n"));
}

TEST(CurrentError, OtherExceptionsBecomeRunTimeErrors) {
    EXPECT_EQ(caught([] { throw std::bad_alloc(); }).number(), kErrOutOfMemory);
    const auto other = caught([] { throw std::runtime_error("broken"); });
    EXPECT_EQ(other.number(), kErrInternal);
    EXPECT_EQ(other.description(), "broken");
    // No exception is being handled here, and currentError() answers that with number 0.
    EXPECT_EQ(currentError().number(), 0);
}
