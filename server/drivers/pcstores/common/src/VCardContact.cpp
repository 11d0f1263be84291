#include "pcstores/VCardContact.h"

#include <cstdio>
#include <optional>

#include "pcstores/DateText.h"
#include "contactstores/contact_stores.h"
#include "platform/text.h"

using vcard::Card;
using vcard::Field;

namespace {

std::u16string read(const Card& card, Field field) { return platform::utf8ToUtf16(vcard::get(card, field)); }
void write(Card& card, Field field, const std::u16string& text) {
    vcard::set(card, field, platform::utf16ToUtf8(text));
}

std::u16string readAnniversary(const Card& card) {
    const auto date = vcard::parseDate(vcard::get(card, Field::Anniversary));
    if (!date) return {};
    return formatDate(date->year, date->month, date->day);
}

// A text that forms no calendar date writes nothing.
std::optional<std::string> cardDate(const std::u16string& text) {
    const CalendarDate date = parseDate(text);
    if (!dateToVariantTime(date.year, date.month, date.day)) return std::nullopt;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
    return std::string(buffer);
}

template <class Texts>
void readCommon(const Card& card, Texts& texts) {
    texts.lastName = read(card, Field::LastName);
    texts.firstName = read(card, Field::FirstName);
    texts.businessNumber = read(card, Field::BusinessPhone);
    texts.mobileNumber = read(card, Field::MobilePhone);
    texts.privateNumber = read(card, Field::HomePhone);
    texts.anniversaryDate = readAnniversary(card);
    texts.comment = read(card, Field::Notes);
    texts.businessFax = read(card, Field::BusinessFax);
    texts.businessStreet = read(card, Field::BusinessStreet);
    texts.businessPostalCode = read(card, Field::BusinessPostalCode);
    texts.businessCity = read(card, Field::BusinessCity);
    texts.company = read(card, Field::Company);
    texts.jobTitle = read(card, Field::JobTitle);
    texts.email = read(card, Field::Email);
    texts.department = read(card, Field::Department);
}

template <class Texts>
void writeCommon(const Texts& texts, Card& card) {
    write(card, Field::LastName, texts.lastName);
    write(card, Field::FirstName, texts.firstName);
    write(card, Field::MobilePhone, texts.mobileNumber);
    write(card, Field::HomePhone, texts.privateNumber);
    write(card, Field::Notes, texts.comment);
    write(card, Field::BusinessFax, texts.businessFax);
    write(card, Field::BusinessStreet, texts.businessStreet);
    write(card, Field::BusinessCity, texts.businessCity);
    write(card, Field::BusinessPostalCode, texts.businessPostalCode);
    write(card, Field::Company, texts.company);
    write(card, Field::JobTitle, texts.jobTitle);
    write(card, Field::Email, texts.email);
    write(card, Field::Department, texts.department);
}

std::u16string trimmedName(const std::u16string& first, const std::u16string& last) {
    if (first.empty()) return last;
    if (last.empty()) return first;
    return first + u" " + last;
}

// The name shown stays as the card has it (a title, a nickname, another
// order of the names) unless the names change or there is none.
struct ShownName {
    std::u16string first;
    std::u16string last;
    std::u16string shown;
};
ShownName shownName(const Card& card) {
    return {read(card, Field::FirstName), read(card, Field::LastName), read(card, Field::DisplayName)};
}
template <class Texts>
void writeShownName(const ShownName& before, const Texts& texts, const std::u16string& derived, Card& card) {
    if (before.shown.empty() || before.first != texts.firstName || before.last != texts.lastName) {
        write(card, Field::DisplayName, derived);
    }
}

}  // namespace

void readCardTexts(const Card& card, WABContactTexts& texts) { readCommon(card, texts); }

void readCardTexts(const Card& card, OutlookContactTexts& texts) {
    readCommon(card, texts);
    texts.business2Number = read(card, Field::Business2Phone);
}

namespace {

// A card that changed gets a UID when it has none: other contact programs
// leave a card without one out, and the stores find it again by it.
void giveUid(Card& card) {
    if (!card.changed() || !card.uid().empty()) return;
    card.properties.emplace_back("UID", std::vector<vcard::Parameter>{}, pcstores::ContactsFolder::newUid());
}

}  // namespace

void writeCardTexts(const WABContactTexts& texts, Card& card) {
    const ShownName before = shownName(card);
    write(card, Field::BusinessPhone, texts.businessNumber);
    writeCommon(texts, card);
    writeShownName(before, texts, WABFieldMap::displayName(texts), card);
    // A date that reads as the entry's text stays in its own form, and one
    // the stores cannot read stays as it is.
    if (!texts.anniversaryDate.empty() && texts.anniversaryDate != readAnniversary(card)) {
        if (const auto date = cardDate(texts.anniversaryDate)) vcard::set(card, Field::Anniversary, *date);
    }
    giveUid(card);
}

void writeCardTexts(const OutlookContactTexts& texts, Card& card) {
    const ShownName before = shownName(card);
    // The second business number is the second work number: without a
    // first one, an empty one stands in its place.
    if (texts.business2Number.empty()) {
        write(card, Field::Business2Phone, texts.business2Number);
        write(card, Field::BusinessPhone, texts.businessNumber);
    } else {
        vcard::set(card, Field::BusinessPhone, platform::utf16ToUtf8(texts.businessNumber),
                             vcard::Emptied::KeptInPlace);
        write(card, Field::Business2Phone, texts.business2Number);
    }
    writeCommon(texts, card);
    writeShownName(before, texts, trimmedName(texts.firstName, texts.lastName), card);
    if (texts.anniversaryDate == readAnniversary(card)) {
        // Left in its own form, or as it is where the stores cannot read it.
    } else if (texts.anniversaryDate.empty()) {
        vcard::set(card, Field::Anniversary, "");
    } else if (const auto date = cardDate(texts.anniversaryDate)) {
        vcard::set(card, Field::Anniversary, *date);
    }
    giveUid(card);
}
