#include "pcstores/VCardContact.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "pcstores/ContactFields.h"
#include "pcstores/DateText.h"
#include "contactstores/contact_stores.h"
#include "platform/text.h"

using vcard::Card;
using pcstores::Field;

namespace {

std::u16string read(const Card& card, Field field) { return platform::utf8ToUtf16(pcstores::get(card, field)); }
void write(Card& card, Field field, const std::u16string& text) {
    pcstores::set(card, field, platform::utf16ToUtf8(text));
}

std::u16string readAnniversary(const Card& card) {
    const auto date = vcard::parseDate(pcstores::get(card, Field::Anniversary));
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
void readTexts(const Card& card, Texts& texts, PCContactStore store,
               std::u16string Texts::*pcstores::ContactField::*text) {
    CardTextReader reader(store, ReadLineBreaks::Kept);
    const ContactTextViews& views = reader.read(card);
    for (std::size_t i = 0; i < pcstores::contactFields().size(); ++i) {
        const auto& field = pcstores::contactFields()[i];
        if (field.*text) texts.*(field.*text) = views[i];
    }
}

// Every text but the business numbers and the date, which each store
// writes its own way.
template <class Texts>
void writeCommon(const Texts& texts, Card& card, std::u16string Texts::*pcstores::ContactField::*text) {
    for (const auto& field : pcstores::contactFields()) {
        if (!(field.*text) || field.carriage == pcstores::Carriage::Date) continue;
        if (field.card == Field::BusinessPhone || field.card == Field::Business2Phone) continue;
        write(card, field.card, texts.*(field.*text));
    }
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

void readCardTexts(const Card& card, WABContactTexts& texts) {
    readTexts(card, texts, PCContactStore::WAB, &pcstores::ContactField::wabText);
}

void readCardTexts(const Card& card, OutlookContactTexts& texts) {
    readTexts(card, texts, PCContactStore::Outlook, &pcstores::ContactField::outlookText);
}

// The fields of the table a store has, and the finder of their places.
struct CardTextReader::StoreFields {
    std::vector<std::size_t> fields;
    vcard::PlaceFinder finder;
};

namespace {

template <class Texts>
CardTextReader::StoreFields storeFields(std::u16string Texts::*pcstores::ContactField::*text) {
    std::vector<std::size_t> fields;
    std::vector<const vcard::Place*> places;
    for (std::size_t i = 0; i < pcstores::contactFields().size(); ++i) {
        const auto& field = pcstores::contactFields()[i];
        if (!(field.*text)) continue;
        fields.push_back(i);
        places.push_back(&field.place);
    }
    return {std::move(fields), vcard::PlaceFinder(std::move(places))};
}

const CardTextReader::StoreFields& fieldsOf(PCContactStore store) {
    static const auto wab = storeFields(&pcstores::ContactField::wabText);
    static const auto outlook = storeFields(&pcstores::ContactField::outlookText);
    if (store == PCContactStore::WAB) return wab;
    if (store == PCContactStore::Outlook) return outlook;
    throw std::invalid_argument("only the address book and the contacts folder keep cards");
}

}  // namespace

CardTextReader::CardTextReader(PCContactStore store, ReadLineBreaks lineBreaks)
    : fields_(fieldsOf(store)), lineBreaks_(lineBreaks) {}

void CardTextReader::append(const Card& card, std::u16string& out, std::vector<std::size_t>& ends) {
    const auto& table = pcstores::contactFields();
    const auto& fields = fields_.fields;
    fields_.finder.find(card, found_);
    std::size_t next = 0;  // in fields, the next field the store has
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (next == fields.size() || fields[next] != i) {
            ends.push_back(out.size());
            continue;
        }
        const auto& field = table[i];
        const std::size_t start = out.size();
        const vcard::Property* property = found_[next++];
        if (property && field.carriage == pcstores::Carriage::Date) {
            if (const auto date = vcard::parseDate(vcard::textAt(card, field.place, *property))) {
                out += formatDate(date->year, date->month, date->day);
            }
        } else if (property) {
            vcard::appendTextAt(out, card, field.place, *property);
        }
        if (lineBreaks_ == ReadLineBreaks::StrippedWhereTheTableSays &&
            field.lineBreaks == pcstores::LineBreaks::Stripped) {
            out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                                     [](char16_t c) { return c == u'\r' || c == u'\n'; }),
                      out.end());
        }
        ends.push_back(out.size());
    }
}

namespace {

// The texts of a card kept one after the other, as views; they are made
// once the buffer has stopped growing.
void viewsOf(std::u16string_view buffer, std::size_t start, const std::size_t* ends, ContactTextViews& views) {
    views.resize(pcstores::contactFields().size());
    for (auto& view : views) {
        view = buffer.substr(start, *ends - start);
        start = *ends++;
    }
}

}  // namespace

const ContactTextViews& CardTextReader::read(const Card& card) {
    buffer_.clear();
    ends_.clear();
    append(card, buffer_, ends_);
    viewsOf(buffer_, 0, ends_.data(), views_);
    return views_;
}

void CardTextsList::add(CardTextReader& reader, const Card& card) { reader.append(card, buffer_, ends_); }

void CardTextsList::addEmpty() { ends_.insert(ends_.end(), pcstores::contactFields().size(), buffer_.size()); }

const ContactTextViews& CardTextsList::at(std::size_t card) {
    const std::size_t count = pcstores::contactFields().size();
    viewsOf(buffer_, card == 0 ? 0 : ends_[card * count - 1], ends_.data() + card * count, views_);
    return views_;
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
    writeCommon(texts, card, &pcstores::ContactField::wabText);
    writeShownName(before, texts, WABFieldMap::displayName(texts), card);
    // A date that reads as the entry's text stays in its own form, and one
    // the stores cannot read stays as it is.
    if (!texts.anniversaryDate.empty() && texts.anniversaryDate != readAnniversary(card)) {
        if (const auto date = cardDate(texts.anniversaryDate)) pcstores::set(card, Field::Anniversary, *date);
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
        pcstores::set(card, Field::BusinessPhone, platform::utf16ToUtf8(texts.businessNumber),
                             vcard::Emptied::KeptInPlace);
        write(card, Field::Business2Phone, texts.business2Number);
    }
    writeCommon(texts, card, &pcstores::ContactField::outlookText);
    writeShownName(before, texts, trimmedName(texts.firstName, texts.lastName), card);
    if (texts.anniversaryDate == readAnniversary(card)) {
        // Left in its own form, or as it is where the stores cannot read it.
    } else if (texts.anniversaryDate.empty()) {
        pcstores::set(card, Field::Anniversary, "");
    } else if (const auto date = cardDate(texts.anniversaryDate)) {
        pcstores::set(card, Field::Anniversary, *date);
    }
    giveUid(card);
}
