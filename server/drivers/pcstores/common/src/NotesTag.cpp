#include "pcstores/NotesTag.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "TextSplit.h"
#include "comm/TextConversion.h"

using comm::toAnsiString;

namespace {

using pcstores::ContactPattern;

constexpr std::u16string_view kTagStart = u"[Q&V2:";
constexpr std::u16string_view kDefaultDialPrefix = u"KTL:";

// A slot value must not end its slot or the tag, nor start a tag of its
// own (a tag holds no "["), nor leave remnants of a broken tag in the
// comment that would grow with every save. The anniversary time also loses
// "(", which is where its reminder mark begins.
enum class Slot { Plain, Time };
std::u16string slotText(const std::u16string& value, Slot slot = Slot::Plain) {
    std::u16string text;
    text.reserve(value.size());
    for (char16_t c : value) {
        if (c == u';' || c == u']' || c == u'[' || c == u'\r' || c == u'\n') continue;
        if (slot == Slot::Time && c == u'(') continue;
        text += c;
    }
    return text;
}

bool equalsIgnoringCase(const std::u16string& text, const char* expected) {
    const std::string ansi = toAnsiString(text);
    return std::equal(ansi.begin(), ansi.end(), expected, expected + std::char_traits<char>::length(expected),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

std::u16string formatNotesTag(const NotesTagValues& values) {
    // The blanks around the time are what the reader trims: a tag keeps
    // only what reads back, so that saving again writes the same tag.
    const std::u16string time = trimCharacters(slotText(values.anniversaryTime, Slot::Time), u" ");
    const std::u16string distributors = slotText(values.distributors);
    if (!values.vip && time.empty() && distributors.empty() && !values.hasDefaultDial) return {};
    std::u16string tag(kTagStart);
    if (values.vip) tag += u"VIP";
    tag += u';';
    if (!time.empty()) {
        tag += time;
        if (values.reminder) tag += u"(On)";
    }
    tag += u';';
    tag += distributors;
    tag += u';';
    if (values.hasDefaultDial) {
        tag += kDefaultDialPrefix;
        tag += slotText(values.defaultDial);
    }
    tag += u";]";
    return tag;
}

namespace {

// The text without a tag. Taking one out can join the text around it into
// a new one ("[Q&V2:x;" before it, ";y]" after it): the search goes on
// until none is left, so that a save leaves no tag but its own.
std::u16string withoutTags(std::u16string text) {
    for (auto match = pcstores::findFirst(ContactPattern::NotesTag, text); match.position != std::u16string::npos;
         match = pcstores::findFirst(ContactPattern::NotesTag, text))
        text.erase(match.position, match.length);
    return text;
}

}  // namespace

std::u16string replaceNotesTag(const std::u16string& tag, const std::u16string& comment) {
    const auto pieces = pcstores::splitAt(ContactPattern::NotesTag, comment);
    if (pieces.empty()) return tag;
    std::u16string rest;
    for (std::size_t i = 1; i < pieces.size(); ++i) rest += pieces[i];
    if (tag.empty()) return withoutTags(pieces.front() + rest);
    return withoutTags(pieces.front()) + tag + withoutTags(rest);
}

std::u16string extractNotesTag(std::u16string_view comment) {
    if (comment.find(u'[') == std::u16string_view::npos) return {};  // most comments hold no tag
    const auto match = pcstores::findFirst(ContactPattern::NotesTag, comment);
    if (match.position == std::u16string_view::npos) return {};
    return std::u16string(comment.substr(match.position + kTagStart.size(), match.length - kTagStart.size() - 1));
}

// The slots are the tag's first line split at ";": nothing quotes one, and
// what follows a line break is no slot of it.
NotesTagValues parseNotesTag(std::u16string_view inner) {
    NotesTagValues values;
    const std::u16string_view row = inner.substr(0, inner.find(u'\n'));
    std::array<std::u16string_view, 4> slots;
    std::size_t count = 0;
    for (std::size_t start = 0; count < slots.size();) {
        const std::size_t end = row.find(u';', start);
        slots[count++] = row.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    values.vip = equalsIgnoringCase(std::u16string(slots[0]), "VIP");
    if (count >= 2) {
        auto reminder = splitReminderField(slots[1]);
        values.anniversaryTime = std::move(reminder.time);
        values.reminder = reminder.reminder;
    }
    if (count >= 3) values.distributors = slots[2];
    if (count >= 4 && slots[3].starts_with(kDefaultDialPrefix)) {
        values.defaultDial = slots[3].substr(kDefaultDialPrefix.size());
        values.hasDefaultDial = !values.defaultDial.empty();
    }
    return values;
}

ReminderField splitReminderField(std::u16string_view slot) {
    ReminderField field;
    const auto pieces = pcstores::splitAt(ContactPattern::Bracket, slot);
    if (pieces.size() >= 1) field.time = trimCharacters(pieces[0], u" ");
    if (pieces.size() >= 2) field.reminder = equalsIgnoringCase(pieces[1], "On)");
    return field;
}

std::u16string trimCharacters(const std::u16string& text, const std::u16string& set) {
    const auto first = text.find_first_not_of(set);
    if (first == std::u16string::npos) return {};
    const auto last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}
