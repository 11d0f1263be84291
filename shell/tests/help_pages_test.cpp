// The help pages the program ships: one for every help context that the
// plug-in's pages and dialogs ask for, and no link that leads nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/htmlhelp.h"

namespace fs = std::filesystem;

namespace {

// Checks the help folder from two sides: fixed pairs of help file and context number must each
// resolve to a page through platform::helpPageFor, and the .html files found on disk must have a
// title and link to files that exist in the same folder.
const fs::path kHelp = fs::path(KALMORA_RESOURCES) / "help";

TEST(HelpPages, EveryHelpContextHasItsPage) {
    const struct {
        const char* file;
        std::uintptr_t context;
        const char* what;
    } contexts[] = {
        {"directories.html", 12, "the input box"},
        {"directories.html", 20, "the directory page"},
        {"directories.html", 21, "the distribution lists' list page"},
        {"directories.html", 22, "naming a new list"},
        {"directories.html", 23, "renaming a list"},
        {"directories.html", 24, "naming a copy"},
        {"directories.html", 26, "the members page"},
        {"directories.html", 27, "the send page"},
        {"directories.html", 28, "adding members"},
        {"directories.html", 29, "the distribution lists of entries"},
        {"pairing.html", 12, "the input box"},
        {"pairing.html", 52, "the registration page"},
    };
    for (const auto& c : contexts)
        EXPECT_NE(platform::helpPageFor({(kHelp / c.file).string(), HH_HELP_CONTEXT, c.context}), "") << c.what;
}

TEST(HelpPages, EveryLinkLeadsToAPage) {
    // The capture stops at a quote or a #, so "pairing.html#top" is checked as pairing.html. A
    // bare "#top" captures nothing, resolves to the folder itself and fails.
    const std::regex link(R"re(href="([^"#]*))re");
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(kHelp)) {
        if (entry.path().extension() != ".html") continue;
        ++pages;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string page = text.str();
        EXPECT_NE(page.find("<title>"), std::string::npos) << entry.path();
        // The iterator points into page, so the text must stay a named string for the whole loop.
        for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(fs::is_regular_file(kHelp / (*it)[1].str())) << entry.path().filename() << " -> " << (*it)[1];
    }
    // Without this count, a folder holding no .html file would pass with nothing checked.
    EXPECT_GT(pages, 0);
}

}  // namespace
