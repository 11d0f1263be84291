// Every translation key that the program's code uses has a row with an
// English text in the shipped translation file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Where keys are used and the calls that take them; a deliverable that
// translates adds its folders and its calls here.
struct KeyUse {
    const char* folder;
    const char* call;  // a regular expression whose first group is the key
};

const KeyUse kUses[] = {
    {"shell", R"re((?:TranslateKey|say|Translate|untranslated|translationKey)\(\s*"([^"]*)")re"},
    {"shell", R"re(translate\(\s*\w+\s*,\s*"([^"]*)")re"},
    {"plugin", R"re(&LocalisationProvider::\w+,\s*"([^"]*)")re"},
    {"plugin", R"re(kKTL500FU_SuccessKey = "([^"]*)")re"},
    {"plugin", R"re(translate\(\s*"([^"]*)")re"},
    {"plugin", R"re("Tag", QString[A-Za-z]*\("([^"]*)")re"},
    {"plugin", R"re((?:button|label)\("\w+",\s*"([^"]*)"\))re"},
    {"plugin", R"re((?:button|label)\(\w+,\s*"\w+",\s*"([^"]*)"\))re"},
    {"plugin", R"re(constexpr const char\* k\w*Caption = "([^"]*)")re"},
    {"plugin", R"re((?:askForName|LocalisedMsgBox|LocalisedInputBox)\([^"()]*"([^"]*)")re"},
};

// The English column of the translation file: key -> text.
std::map<std::string, std::string> englishRows(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // the title
    std::getline(in, line);  // the header
    std::vector<std::string> header;
    {
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) header.push_back(cell);
    }
    std::size_t english = 0;
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == "KZV_1033") english = i;
    std::map<std::string, std::string> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
        if (!cells.empty() && english > 0 && english < cells.size()) rows[cells[0]] = cells[english];
    }
    return rows;
}

}  // namespace

TEST(TranslationFile, EveryKeyTheCodeUsesHasAnEnglishText) {
    const auto rows = englishRows(fs::path(KALMORA_RESOURCES) / "kalmora.utx");
    ASSERT_FALSE(rows.empty());
    std::set<std::string> used;
    for (const auto& use : kUses) {
        const std::regex call(use.call);
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(KALMORA_SOURCES) / use.folder)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            if (entry.path().string().find("/tests/") != std::string::npos) continue;
            std::stringstream text;
            text << std::ifstream(entry.path()).rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
                used.insert((*it)[1]);
        }
    }
    EXPECT_GE(used.size(), 20u) << "the calls were not found: is the table above up to date?";
    for (const auto& key : used) {
        const auto row = rows.find(key);
        EXPECT_TRUE(row != rows.end() && !row->second.empty()) << "no English text for \"" << key << "\"";
    }
}
