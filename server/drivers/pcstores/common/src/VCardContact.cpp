#include "pcstores/VCardContact.h"

#include <cstdio>
#include <optional>

#include "pcstores/DateText.h"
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
    write(card, Field::BusinessPhone, texts.businessNumber);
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

}  // namespace

void readCardTexts(const Card& card, WABContactTexts& texts) { readCommon(card, texts); }

void readCardTexts(const Card& card, OutlookContactTexts& texts) {
    readCommon(card, texts);
    texts.business2Number = read(card, Field::Business2Phone);
}

void writeCardTexts(const WABContactTexts& texts, Card& card) {
    const bool sameDate = texts.anniversaryDate == readAnniversary(card);
    writeCommon(texts, card);
    write(card, Field::DisplayName, WABFieldMap::displayName(texts));
    // A date that reads as the entry's text stays in its own form, and one
    // the stores cannot read stays as it is.
    if (sameDate || texts.anniversaryDate.empty()) return;
    if (const auto date = cardDate(texts.anniversaryDate)) vcard::set(card, Field::Anniversary, *date);
}

void writeCardTexts(const OutlookContactTexts& texts, Card& card) {
    const std::u16string derivedBefore = trimmedName(read(card, Field::FirstName), read(card, Field::LastName));
    const std::u16string shown = read(card, Field::DisplayName);
    writeCommon(texts, card);
    write(card, Field::Business2Phone, texts.business2Number);
    const std::u16string derived = trimmedName(texts.firstName, texts.lastName);
    if (shown.empty() || (derived != derivedBefore && shown == derivedBefore)) write(card, Field::DisplayName, derived);
    if (texts.anniversaryDate == readAnniversary(card)) return;
    if (texts.anniversaryDate.empty()) {
        vcard::set(card, Field::Anniversary, "");
    } else if (const auto date = cardDate(texts.anniversaryDate)) {
        vcard::set(card, Field::Anniversary, *date);
    }
}
