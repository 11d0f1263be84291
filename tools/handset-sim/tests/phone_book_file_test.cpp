// The phone book and its file never part: a change the file cannot take
// stays out of the book, and nothing is thrown at the session that made it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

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

TEST(PhoneBookFile, AFolderIsRefusedAsAPhoneBook) {
    const auto folder = testsupport::freshDir("folder-book");
    EXPECT_THROW(handsetsim::PhoneBook(folder, {"FirstName"}), std::runtime_error);
}

}  // namespace
