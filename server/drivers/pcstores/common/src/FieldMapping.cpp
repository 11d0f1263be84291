#include "pcstores/FieldMapping.h"

#include <utility>
#include <vector>

#include "pcstores/ContactFields.h"
#include "pcstores/NotesTag.h"
#include "pcstores/NumberKind.h"

namespace {

using pcstores::Carriage;
using pcstores::contactFields;

// The fields of the table a store's texts carry, for the texts taken as they are.
template <class Texts>
const DS::FieldList& textFields(std::u16string Texts::*pcstores::ContactField::*text) {
    static const DS::FieldList fields = [text] {
        DS::FieldList list;
        for (const auto& field : contactFields()) {
            if (field.*text && field.carriage != Carriage::Number) list.emplace_back(DS::Name(field.property), DS::Name());
        }
        return list;
    }();
    return fields;
}

// Each field of the table: the texts taken as they are all at once (a
// download reads thousands of contacts, and each set takes the entry's lock
// and looks the field up by a name made for it), then a phone number by its
// kind, then what the comment's tag carries. No number's property is one of
// the texts', so the order among them does not matter.
template <class Texts>
void readFields(DS::Entry& entry, const Texts& texts, std::u16string Texts::*pcstores::ContactField::*text) {
    const DS::FieldList& fields = textFields(text);
    DS::Entry::TextViews views;
    views.reserve(fields.size());
    for (const auto& field : contactFields()) {
        if (field.*text && field.carriage != Carriage::Number) views.emplace_back(texts.*(field.*text));
    }
    entry.setTexts(fields, views);
    for (const auto& field : contactFields()) {
        if (field.*text && field.carriage == Carriage::Number) {
            splitNumberByKind(entry, texts.*(field.*text), field.property);
        }
    }
    applyNotesTag(entry, texts.comment);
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

const std::pair<NumberKind, const char*> kKindSuffixes[] = {
    {NumberKind::Intl, " Number Intl"},
    {NumberKind::Ip, " Number Ip"},
    {NumberKind::Uri, " Number Uri"},
};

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
    readFields(entry, texts, &pcstores::ContactField::wabText);
}
void readOutlookFields(DS::Entry& entry, const OutlookContactTexts& texts) {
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
    const NotesTagValues values = parseNotesTag(extractNotesTag(comment));
    if (values.vip) entry.set("VIP", u"true");
    if (!values.distributors.empty()) entry.set("Distributors", values.distributors);
    if (!values.anniversaryTime.empty()) entry.set("Anniversary Time", values.anniversaryTime);
    if (values.reminder) entry.set("Anniversary Reminder", u"true");
    if (values.hasDefaultDial) entry.set("Default Dial", values.defaultDial);
}

void mergeNotesTag(const DS::Entry& entry, std::u16string& comment) {
    comment = replaceNotesTag(buildNotesTag(entry), comment);
}
