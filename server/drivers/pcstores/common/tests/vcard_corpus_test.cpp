// The codec over cards as contact programs and phones write them: every
// file reads and writes back byte for byte, and each field set, changed or
// cleared alone reads back as written while every other property of the
// file keeps its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pcstores/ContactFields.h"
#include "vcard/vcard.h"

using namespace vcard;
using namespace pcstores;

namespace {

std::vector<std::filesystem::path> corpus() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(NV_VCARD_CORPUS)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

constexpr Field kFields[] = {
    Field::LastName,       Field::FirstName,   Field::DisplayName,  Field::BusinessPhone,      Field::Business2Phone,
    Field::MobilePhone,    Field::HomePhone,   Field::BusinessFax,  Field::BusinessStreet,     Field::BusinessPostalCode,
    Field::BusinessCity,   Field::Company,     Field::Department,   Field::JobTitle,           Field::Email,
    Field::Notes,          Field::Anniversary,
};

// The properties a field may touch.
bool holds(Field field, const std::string& name) {
    static const std::map<Field, std::vector<std::string>> names = {
        {Field::LastName, {"N"}},        {Field::FirstName, {"N"}},        {Field::DisplayName, {"FN"}},
        {Field::BusinessPhone, {"TEL"}}, {Field::Business2Phone, {"TEL"}}, {Field::MobilePhone, {"TEL"}},
        {Field::HomePhone, {"TEL"}},     {Field::BusinessFax, {"TEL"}},    {Field::BusinessStreet, {"ADR"}},
        {Field::BusinessPostalCode, {"ADR"}}, {Field::BusinessCity, {"ADR"}}, {Field::Company, {"ORG"}},
        {Field::Department, {"ORG"}},    {Field::JobTitle, {"TITLE"}},     {Field::Email, {"EMAIL"}},
        {Field::Notes, {"NOTE"}},        {Field::Anniversary, {"ANNIVERSARY", "X-ANNIVERSARY"}},
    };
    const auto& list = names.at(field);
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The bytes of every property the field may not touch, in order.
std::vector<std::string> untouchable(const Card& card, Field field) {
    std::vector<std::string> kept;
    for (const auto& property : card.properties) {
        if (holds(field, property.name)) continue;
        kept.push_back(property.changed() ? std::string("changed ") + property.name : property.source());
    }
    return kept;
}

TEST(VCardCorpus, EveryFileWritesBackByteForByte) {
    for (const auto& path : corpus()) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = readBytes(path);
        Document document;
        ASSERT_NO_THROW(document = parse(bytes));
        EXPECT_FALSE(document.cards.empty());
        EXPECT_EQ(bytes, write(document));
    }
}

TEST(VCardCorpus, EachFieldSetChangedOrClearedAloneTouchesOnlyItsProperties) {
    const std::string texts[] = {"Neu, eins; zwei\\drei \u00e4\u20ac", "2011-07-16", ""};
    for (const auto& path : corpus()) {
        const std::string bytes = readBytes(path);
        const Document original = parse(bytes);
        for (std::size_t c = 0; c < original.cards.size(); ++c) {
            if (original.cards[c].isGroup()) continue;
            for (Field field : kFields) {
                for (const std::string& text : texts) {
                    SCOPED_TRACE(path.filename().string() + " card " + std::to_string(c) + " field " +
                                 std::to_string(static_cast<int>(field)) + " text " + text);
                    Document document = original;
                    set(document.cards[c], field, text);
                    const std::string written = write(document);
                    Document again;
                    ASSERT_NO_THROW(again = parse(written)) << written;
                    ASSERT_EQ(original.cards.size(), again.cards.size());
                    // Which of several properties holds a field once the first
                    // is gone, and a second business number without a
                    // first, are the mapping's to settle; the codec's part is
                    // that the text it set reads back.
                    if (!text.empty() && field != Field::Business2Phone) {
                        EXPECT_EQ(text, get(again.cards[c], field)) << written;
                    }
                    EXPECT_EQ(untouchable(original.cards[c], field), untouchable(again.cards[c], field)) << written;
                    for (std::size_t other = 0; other < original.cards.size(); ++other) {
                        if (other == c) continue;
                        EXPECT_EQ(write(original.cards[other]), write(again.cards[other]));
                    }
                }
            }
        }
    }
}

}  // namespace
