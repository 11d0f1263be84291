// The help viewer: which page a request opens, and the tests' recorder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <fstream>
#include <memory>

#include "platform/htmlhelp.h"
#include "testsupport/Sandbox.h"

// A context number picks a sibling page named after the file: 20 with directories.html gives
// directories-20.html. For 52 no such page exists, so the result is empty and does not fall back
// to the main page. The topic and contents commands give the file itself.
TEST(HtmlHelp, AContextOpensItsOwnPageAndAMissingOneNone) {
    const auto dir = testsupport::freshDir("help");
    // The stream is a temporary, so the page is flushed and closed at the end of the statement,
    // before it is looked up.
    std::ofstream(dir / "directories.html") << "<p>Directories</p>";
    std::ofstream(dir / "directories-20.html") << "<p>The directory page</p>";
    const std::string file = (dir / "directories.html").string();
    const struct {
        UINT command;
        std::uintptr_t data;
        std::string page;
    } cases[] = {
        {HH_HELP_CONTEXT, 20, (dir / "directories-20.html").string()},
        {HH_HELP_CONTEXT, 52, ""},
        {HH_DISPLAY_TOPIC, 0, file},
        {HH_DISPLAY_TOC, 0, file},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::helpPageFor({file, c.command, c.data}), c.page) << c.data;
    // The file named in the request must exist as well, even when no context is involved.
    EXPECT_EQ(platform::helpPageFor({(dir / "missing.html").string(), HH_DISPLAY_TOPIC, 0}), "");
}

// The capture's answer decides what the caller gets: false gives a null window and true a non-null
// one. Both requests are recorded whichever way they were answered.
TEST(HtmlHelp, TestsRecordTheRequestsAndChooseTheAnswer) {
    platform::HtmlHelpCapture capture([](const platform::HelpRequest& r) { return r.command != HH_HELP_CONTEXT; });
    EXPECT_EQ(HtmlHelpA(nullptr, "pellion.html", HH_HELP_CONTEXT, 20), nullptr);
    EXPECT_NE(HtmlHelpA(nullptr, "pellion.html", HH_DISPLAY_TOPIC, 0), nullptr);
    const auto requests = capture.requests();
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].file, "pellion.html");
    EXPECT_EQ(requests[0].data, 20u);
    EXPECT_EQ(requests[1].command, HH_DISPLAY_TOPIC);
}

namespace {

// Stands where the desktop would open a link: the help must never get here.
class DesktopRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // It has to be a slot, since the desktop services call the handler by its name, "open".
    void open(const QUrl& url) { opened.push_back(url); }
};

// Gives each test its own application object and diverts the link schemes to the recorder, so that
// a help page handed to the desktop shows up as a failure and opens no real browser.
class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static and outlast SetUp.
        static int argc = 1;
        static char name[] = "platform_qt_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        for (const char* scheme : {"file", "http", "https"}) QDesktopServices::setUrlHandler(scheme, &desktop_, "open");
    }
    void TearDown() override {
        // The handlers point at desktop_, a member of this fixture, and must be gone before it is
        // destroyed.
        for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
        // Widgets must not outlive the application object, so the help window is deleted first.
        // There is none when the test opened no page.
        if (QTextBrowser* browser = platform::helpBrowser()) delete browser->window();
        app_.reset();
    }

    // Clicks the link to href where the page shows it, as the user would.
    static void clickLink(QTextBrowser& browser, const QString& href) {
        for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
            // A fragment is a run of text in one character format, so a link's text is separate
            // from the words around it and can be matched by its address.
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                const QTextFragment piece = fragment.fragment();
                if (piece.charFormat().anchorHref() != href) continue;
                QTextCursor cursor(browser.document());
                // The cursor is put behind the link's first character; two pixels left of that
                // spot lies on the character itself, so the click hits the link even when it is
                // one word in a sentence.
                cursor.setPosition(piece.position() + 1);
                const QPoint at = browser.cursorRect(cursor).center() - QPoint(2, 0);
                QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, at);
                return;
            }
        }
        // Records a failure but lets the test go on; the checks after the click then fail too.
        ADD_FAILURE() << "the page shows no link to " << href.toStdString();
    }

    DesktopRecorder desktop_;
    std::unique_ptr<QApplication> app_;
};

}  // namespace

// Follows one window through three steps: a request opens the page, a click on its link loads the
// second page, and another request returns to the first. The window title has to follow the page's
// title each time.
TEST_F(HelpWindow, OpensThePageInAWindowOfItsOwnAndFollowsItsLinks) {
    const auto dir = testsupport::freshDir("helpwindow");
    std::ofstream(dir / "directories.html")
        << "<html><head><title>Directories</title></head><body><p>See <a href=\"directories-20.html\">the page</a>."
           "</p></body></html>";
    std::ofstream(dir / "directories-20.html")
        << "<html><head><title>Working with the directory page</title></head><body><p>Copy entries.</p></body></html>";
    const std::string file = (dir / "directories.html").string();

    ASSERT_NE(HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
    QTextBrowser* browser = platform::helpBrowser();
    ASSERT_NE(browser, nullptr) << "no help window opened";
    // The link can only be clicked where it is laid out, so the test waits until the window is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser->window())) << "the help window was not shown";
    EXPECT_EQ(browser->window()->windowTitle(), "Directories");

    clickLink(*browser, "directories-20.html");
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(QString::fromStdString((dir / "directories-20.html").string())));
    EXPECT_EQ(browser->window()->windowTitle(), "Working with the directory page");

    // Another request shows its page in the same window.
    QWidget* window = browser->window();
    EXPECT_NE(HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
    // Comparing the window pointers shows that the second request reused the window.
    EXPECT_EQ(platform::helpBrowser()->window(), window);
    EXPECT_EQ(browser->window()->windowTitle(), "Directories");
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(desktop_.opened.isEmpty()) << "the desktop was asked to open " << desktop_.opened.front().toString().toStdString();
}

// pairing.html exists but pairing-77.html does not. A context without a page must open neither the
// main page nor an empty window, and must not be passed on to the desktop.
TEST_F(HelpWindow, APageThatIsMissingOpensNoWindow) {
    const auto dir = testsupport::freshDir("helpmissing");
    std::ofstream(dir / "pairing.html") << "<p>Registration</p>";
    EXPECT_EQ(HtmlHelpA(nullptr, (dir / "pairing.html").string().c_str(), HH_HELP_CONTEXT, 77), nullptr);
    EXPECT_EQ(platform::helpBrowser(), nullptr);
    EXPECT_TRUE(desktop_.opened.isEmpty());
}

#include "htmlhelp_test.moc"
