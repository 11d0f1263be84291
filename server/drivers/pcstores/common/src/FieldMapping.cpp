#include "pcstores/FieldMapping.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "pcstores/ContactFields.h"
#include "pcstores/NotesTag.h"
#include "pcstores/NumberKind.h"

namespace {

using pcstores::Carriage;
using pcstores::contactFields;

// A number's three properties, by the kind its prefix gives.
const std::pair<NumberKind, const char*> kKindSuffixes[] = {
    {NumberKind::Intl, " Number Intl"},
    {NumberKind::Ip, " Number Ip"},
    {NumberKind::Uri, " Number Uri"},
};

// What the comment's tag carries: VIP, distributors, anniversary time,
// reminder, default dial.
const char* const kTagProperties[] = {"VIP", "Distributors", "Anniversary Time", "Anniversary Reminder", "Default Dial"};
using TagPositions = std::array<std::size_t, std::size(kTagProperties)>;
constexpr std::u16string_view kTrue = u"true";

// The tag's values as texts of its properties; a part the tag does not
// hold stays nullopt and sets nothing, and a clear flag never says false.
void putTag(const NotesTagValues& values, const TagPositions& at, DS::Entry::TextViews& views) {
    if (values.vip) views[at[0]] = kTrue;
    if (!values.distributors.empty()) views[at[1]] = values.distributors;
    if (!values.anniversaryTime.empty()) views[at[2]] = values.anniversaryTime;
    if (values.reminder) views[at[3]] = kTrue;
    if (values.hasDefaultDial) views[at[4]] = values.defaultDial;
}

// Everything a reading may set, as one list for one setTexts (a download
// reads thousands of contacts, and each set takes the entry's lock and
// looks its field up): the texts taken as they are, each number's three
// properties by kind, and the tag's. Listed in ascending order of their
// names, as a schema lists its fields, an entry finds each by its
// position.
struct ReadLayout {
    DS::FieldList fields;
    // By field of the table: the position of its text, or of each of its
    // number's kinds (in the order of kKindSuffixes).
    std::vector<std::array<std::size_t, std::size(kKindSuffixes)>> at;
    TagPositions tag{};
};

template <class Texts>
const ReadLayout& readLayout(std::u16string Texts::*pcstores::ContactField::*text) {
    static const ReadLayout layout = [text] {
        ReadLayout made;
        std::vector<std::string> names;
        std::vector<std::size_t*> positions;
        made.at.resize(contactFields().size());
        const auto add = [&](std::string name, std::size_t& position) {
            names.push_back(std::move(name));
            positions.push_back(&position);
        };
        for (std::size_t i = 0; i < contactFields().size(); ++i) {
            const auto& field = contactFields()[i];
            if (!(field.*text)) continue;
            if (field.carriage != Carriage::Number) {
                add(field.property, made.at[i][0]);
                continue;
            }
            for (std::size_t k = 0; k < std::size(kKindSuffixes); ++k) {
                add(std::string(field.property) + kKindSuffixes[k].second, made.at[i][k]);
            }
        }
        for (std::size_t t = 0; t < std::size(kTagProperties); ++t) add(kTagProperties[t], made.tag[t]);
        std::vector<std::size_t> order(names.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
        for (std::size_t rank = 0; rank < order.size(); ++rank) {
            made.fields.emplace_back(DS::Name(names[order[rank]]), DS::Name());
            *positions[order[rank]] = rank;
        }
        return made;
    }();
    return layout;
}

// Each field of the table into its property, a phone number into the one
// of its kind, then what the comment's tag carries: properties the contact
// does not speak of keep what they hold.
template <class Texts>
void readFields(DS::Entry& entry, const ContactTextViews& texts, std::u16string Texts::*pcstores::ContactField::*text) {
    const ReadLayout& layout = readLayout(text);
    const auto& table = contactFields();
    DS::Entry::TextViews views(layout.fields.size());
    std::u16string_view comment;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& field = table[i];
        if (!(field.*text)) continue;
        if (field.carriage == Carriage::Comment) comment = texts[i];
        if (field.carriage != Carriage::Number) {
            views[layout.at[i][0]] = texts[i];
            continue;
        }
        const KindedNumberView number = parseNumberKindView(texts[i]);
        for (std::size_t k = 0; k < std::size(kKindSuffixes); ++k) {
            if (kKindSuffixes[k].first == number.kind) views[layout.at[i][k]] = number.number;
        }
    }
    const NotesTagValues tag = parseNotesTag(extractNotesTag(comment));
    putTag(tag, layout.tag, views);
    entry.setTexts(layout.fields, views);
}

template <class Texts>
ContactTextViews viewsOf(const Texts& texts, std::u16string Texts::*pcstores::ContactField::*text) {
    ContactTextViews views(contactFields().size());
    for (std::size_t i = 0; i < contactFields().size(); ++i) {
        if (contactFields()[i].*text) views[i] = texts.*(contactFields()[i].*text);
    }
    return views;
}

template <class Texts>
void writeFields(const DS::Entry& entry, Texts& texts, std::u16string Texts::*pcstores::ContactField::*text) {
    for (const auto& field : contactFields()) {
        if (!(field.*text)) continue;
        if (field.carriage == Carriage::Number) {
            joinNumberByKind(entry, texts.*(field.*text), field.property);
        } else {
            entry.getOrEmpty(field.property, texts.*(field.*text));
        }
    }
    mergeNotesTag(entry, texts.comment);
}

bool hasValue(const DS::Entry& entry, const char* property) { return !entry.isNull(property); }

std::u16string valueOrEmpty(const DS::Entry& entry, const char* property) {
    std::u16string text;
    entry.getOrEmpty(property, text);
    return text;
}

// A flag property is set unless it has no value or says no.
bool flagSet(const DS::Entry& entry, const char* property) {
    if (!hasValue(entry, property)) return false;
    const std::u16string value = valueOrEmpty(entry, property);
    return !value.empty() && value != u"0" && value != u"false";
}

}  // namespace

void readWABFields(DS::Entry& entry, const WABContactTexts& texts) {
    readWABFields(entry, viewsOf(texts, &pcstores::ContactField::wabText));
}
void readOutlookFields(DS::Entry& entry, const OutlookContactTexts& texts) {
    readOutlookFields(entry, viewsOf(texts, &pcstores::ContactField::outlookText));
}
void readWABFields(DS::Entry& entry, const ContactTextViews& texts) {
    readFields(entry, texts, &pcstores::ContactField::wabText);
}
void readOutlookFields(DS::Entry& entry, const ContactTextViews& texts) {
    readFields(entry, texts, &pcstores::ContactField::outlookText);
}
void writeWABFields(const DS::Entry& entry, WABContactTexts& texts) {
    writeFields(entry, texts, &pcstores::ContactField::wabText);
}
void writeOutlookFields(const DS::Entry& entry, OutlookContactTexts& texts) {
    writeFields(entry, texts, &pcstores::ContactField::outlookText);
}

void splitNumberByKind(DS::Entry& entry, const std::u16string& number, const std::string& baseName) {
    const KindedNumber parsed = parseNumberKind(number);
    for (const auto& [kind, suffix] : kKindSuffixes) {
        if (kind == parsed.kind) entry.set(baseName + suffix, parsed.number);
    }
}

void joinNumberByKind(const DS::Entry& entry, std::u16string& number, const std::string& baseName) {
    for (const auto& [kind, suffix] : kKindSuffixes) {
        const std::string property = baseName + suffix;
        if (entry.isNull(property)) continue;
        std::u16string text;
        entry.get(property, text);
        number = formatNumberKind(text, kind);
        return;
    }
}

std::u16string buildNotesTag(const DS::Entry& entry) {
    NotesTagValues values;
    values.vip = flagSet(entry, "VIP");
    values.anniversaryTime = valueOrEmpty(entry, "Anniversary Time");
    values.reminder = flagSet(entry, "Anniversary Reminder");
    values.distributors = valueOrEmpty(entry, "Distributors");
    values.defaultDial = valueOrEmpty(entry, "Default Dial");
    values.hasDefaultDial = !values.defaultDial.empty();
    return formatNotesTag(values);
}

void applyNotesTag(DS::Entry& entry, const std::u16string& comment) {
    static const DS::FieldList fields = [] {
        DS::FieldList list;
        for (const char* property : kTagProperties) list.emplace_back(DS::Name(property), DS::Name());
        return list;
    }();
    TagPositions positions{};
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    const NotesTagValues values = parseNotesTag(extractNotesTag(comment));
    DS::Entry::TextViews views(fields.size());
    putTag(values, positions, views);
    entry.setTexts(fields, views);
}

void mergeNotesTag(const DS::Entry& entry, std::u16string& comment) {
    comment = replaceNotesTag(buildNotesTag(entry), comment);
}
