#include "pcstores/FieldMapping.h"

#include <utility>
#include <vector>

#include "pcstores/NotesTag.h"
#include "pcstores/NumberKind.h"

namespace {

// Entry property (or phone-number base name) and the text it goes to.
template <class Texts>
using Fields = std::vector<std::pair<const char*, std::u16string Texts::*>>;

// The order in which both procedures treat a store's texts: the names, the
// three phone numbers, then the texts that map one to one.
template <class Texts>
struct Layout {
    Fields<Texts> names;
    Fields<Texts> numbers;
    Fields<Texts> rest;
};

template <class Texts>
Fields<Texts> sharedRest() {
    return {{"Anniversary Date", &Texts::anniversaryDate},
            {"Comment", &Texts::comment},
            {"Business Fax", &Texts::businessFax},
            {"Business Street", &Texts::businessStreet},
            {"Business Postal Code", &Texts::businessPostalCode},
            {"Business City", &Texts::businessCity},
            {"Company", &Texts::company},
            {"Job Title", &Texts::jobTitle},
            {"E-Mail", &Texts::email},
            {"Department", &Texts::department}};
}

template <class Texts>
Layout<Texts> sharedLayout() {
    return {{{"Last Name", &Texts::lastName}, {"First Name", &Texts::firstName}},
            {{"Business", &Texts::businessNumber}, {"Mobile", &Texts::mobileNumber}, {"Private", &Texts::privateNumber}},
            sharedRest<Texts>()};
}

const Layout<WABContactTexts>& wabLayout() {
    static const Layout<WABContactTexts> layout = sharedLayout<WABContactTexts>();
    return layout;
}

const Layout<OutlookContactTexts>& outlookLayout() {
    static const Layout<OutlookContactTexts> layout = [] {
        auto result = sharedLayout<OutlookContactTexts>();
        result.rest.insert(result.rest.begin(), {"Business2 Number Intl", &OutlookContactTexts::business2Number});
        return result;
    }();
    return layout;
}

template <class Texts>
void readFields(DS::Entry& entry, const Texts& texts, const Layout<Texts>& layout) {
    for (const auto& [property, text] : layout.names) entry.set(property, texts.*text);
    for (const auto& [base, text] : layout.numbers) splitNumberByKind(entry, texts.*text, base);
    for (const auto& [property, text] : layout.rest) entry.set(property, texts.*text);
    applyNotesTag(entry, texts.comment);
}

template <class Texts>
void writeFields(const DS::Entry& entry, Texts& texts, const Layout<Texts>& layout) {
    for (const auto& [property, text] : layout.names) entry.getOrEmpty(property, texts.*text);
    for (const auto& [base, text] : layout.numbers) joinNumberByKind(entry, texts.*text, base);
    for (const auto& [property, text] : layout.rest) entry.getOrEmpty(property, texts.*text);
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

void readWABFields(DS::Entry& entry, const WABContactTexts& texts) { readFields(entry, texts, wabLayout()); }
void readOutlookFields(DS::Entry& entry, const OutlookContactTexts& texts) {
    readFields(entry, texts, outlookLayout());
}
void writeWABFields(const DS::Entry& entry, WABContactTexts& texts) { writeFields(entry, texts, wabLayout()); }
void writeOutlookFields(const DS::Entry& entry, OutlookContactTexts& texts) {
    writeFields(entry, texts, outlookLayout());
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
