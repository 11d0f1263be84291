// The notes tag: handset data without a contact field of its own (VIP flag,
// anniversary time and reminder, distributors, default dial), kept as one
// bracketed tag "[Q&V2:" slot ";" slot ";" slot ";" slot ";" "]" inside the
// contact's comment text.
#pragma once

#include <string>
#include <string_view>

struct NotesTagValues {
    bool vip = false;
    std::u16string anniversaryTime;
    bool reminder = false;
    std::u16string distributors;
    bool hasDefaultDial = false;
    std::u16string defaultDial;
};

// The tag text, or the empty text when there is nothing to keep. The
// characters that would end a slot or the tag early (";", "]", CR, LF) are
// left out of the slot values.
std::u16string formatNotesTag(const NotesTagValues& values);

// The comment with its first tag replaced by the given one (appended when
// it has none) and every further tag removed; an empty tag removes them all.
std::u16string replaceNotesTag(const std::u16string& tag, const std::u16string& comment);

// The text between "[Q&V2:" and "]" of the first tag, or the empty text.
std::u16string extractNotesTag(std::u16string_view comment);

NotesTagValues parseNotesTag(std::u16string_view inner);

struct ReminderField {
    std::u16string time;
    bool reminder = false;
};
ReminderField splitReminderField(std::u16string_view slot);

// The text without its leading and trailing characters from the set.
std::u16string trimCharacters(const std::u16string& text, const std::u16string& set);
