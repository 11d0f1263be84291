// The help viewer: which page a request opens, and the tests' recorder.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/htmlhelp.h"
#include "testsupport/Sandbox.h"

TEST(HtmlHelp, AContextOpensItsOwnPageAndAMissingOneNone) {
    const auto dir = testsupport::freshDir("help");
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
    EXPECT_EQ(platform::helpPageFor({(dir / "missing.html").string(), HH_DISPLAY_TOPIC, 0}), "");
}

TEST(HtmlHelp, TestsRecordTheRequestsAndChooseTheAnswer) {
    platform::HtmlHelpCapture capture([](const platform::HelpRequest& r) { return r.command != HH_HELP_CONTEXT; });
    EXPECT_EQ(HtmlHelpA(nullptr, "pellion.html", HH_HELP_CONTEXT, 20), nullptr);
    EXPECT_NE(HtmlHelpA(nullptr, "pellion.html", HH_DISPLAY_TOPIC, 0), nullptr);
    const auto requests = capture.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].file, "pellion.html");
    EXPECT_EQ(requests[0].data, 20u);
    EXPECT_EQ(requests[1].command, HH_DISPLAY_TOPIC);
}
