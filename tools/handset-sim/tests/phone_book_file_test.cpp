// The phone book and its file never part: a change the file cannot take
// stays out of the book, and nothing is thrown at the session that made it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "handsetsim/PhoneBook.h"
#include "testsupport/Sandbox.h"

namespace {

TEST(PhoneBookFile, AChangeTheFileRefusesStaysOutAndThrowsNothing) {
    const auto folder = testsupport::freshDir("refusing-book");
    handsetsim::PhoneBook book(folder / "book.txt", {"FirstName", "LastName"});
    ASSERT_EQ(book.add({u"Anna", u"Adams"}), std::optional<std::uint16_t>(1));
    std::filesystem::remove_all(folder);  // no folder to write the new file in

    std::optional<std::uint16_t> added;
    EXPECT_NO_THROW(added = book.add({u"Bert", u"Brown"}));
    EXPECT_FALSE(added);
    bool changed = true;
    EXPECT_NO_THROW(changed = book.replace(1, {u"Anne", u"Adams"}));
    EXPECT_FALSE(changed);
    changed = true;
    EXPECT_NO_THROW(changed = book.remove(1));
    EXPECT_FALSE(changed);
    EXPECT_EQ(book.size(), 1u);
    EXPECT_EQ(book.get(1), (handsetsim::Fields{u"Anna", u"Adams"}));
}

// Each refused change must be taken back whole: the next change the file
// takes writes the book as it was before the refusals, and nothing of them.
TEST(PhoneBookFile, ARefusedChangeLeavesNothingInTheNextSave) {
    const auto folder = testsupport::freshDir("taken-back-book");
    const auto file = folder / "book.txt";
    const std::vector<std::string> columns{"FirstName", "LastName"};
    handsetsim::PhoneBook book(file, columns);
    ASSERT_EQ(book.add({u"Anna", u"Adams"}), std::optional<std::uint16_t>(1));
    ASSERT_EQ(book.add({u"Bert", u"Brown"}), std::optional<std::uint16_t>(2));
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(book.add({u"Carl", u"Cole"}));
    EXPECT_FALSE(book.replace(1, {u"Anne", u"Adams"}));
    EXPECT_FALSE(book.remove(2));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(book.add({u"Dora", u"Dunn"}), std::optional<std::uint16_t>(3));

    const std::map<std::uint16_t, handsetsim::Fields> expected{
        {1, {u"Anna", u"Adams"}}, {2, {u"Bert", u"Brown"}}, {3, {u"Dora", u"Dunn"}}};
    EXPECT_EQ(book.entries(), expected);
    EXPECT_EQ(handsetsim::PhoneBook::readFile(file, columns), expected);
}

TEST(PhoneBookFile, AFolderIsRefusedAsAPhoneBook) {
    const auto folder = testsupport::freshDir("folder-book");
    EXPECT_THROW(handsetsim::PhoneBook(folder, {"FirstName"}), std::runtime_error);
}

}  // namespace
