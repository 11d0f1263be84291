// Every field of a store's schema set, changed and cleared, alone and
// together, over each card file of a corpus, through the real driver: the
// next download reads what was written, and the file's lines that changed
// are only those of the properties that hold the fields written.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "StoreAutomation.h"
#include "platform/text.h"

namespace storetest {

// A file of UTF-16 with its byte order mark as the UTF-8 it holds, so
// that its lines compare as text; any other file as it is.
inline std::string asUtf8(const std::string& file) {
    if (file.size() < 2 || !((file[0] == '\xFF' && file[1] == '\xFE') || (file[0] == '\xFE' && file[1] == '\xFF')))
        return file;
    const bool little = file[0] == '\xFF';
    std::u16string wide;
    for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(file[little ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(file[little ? i + 1 : i]);
        wide.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    return platform::utf16ToUtf8(wide);
}

// A card file's content lines, folded lines joined, each once per time it
// occurs.
inline std::multiset<std::string> contentLines(const std::string& bytes) {
    const std::string file = asUtf8(bytes);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < file.size()) {
        std::size_t end = file.find('\n', pos);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool softBreak = !lines.empty() && !lines.back().empty() && lines.back().back() == '=' &&
                               lines.back().find("QUOTED-PRINTABLE") != std::string::npos;
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
            lines.back() += line.substr(1);
        } else if (softBreak) {
            lines.back() += line;
        } else {
            lines.push_back(line);
        }
        pos = end + 1;
    }
    return {lines.begin(), lines.end()};
}

// The property of a content line, without its group, in upper case.
inline std::string propertyOf(const std::string& line) {
    std::string name = line.substr(0, line.find_first_of(":;"));
    if (const auto dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
}

// The lines one file has and the other not, both ways.
inline std::multiset<std::string> changedLines(const std::string& before, const std::string& after) {
    const auto a = contentLines(before);
    const auto b = contentLines(after);
    std::multiset<std::string> changed;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(changed, changed.end()));
    return changed;
}

// Where an entry property lives in a card.
inline std::set<std::string> propertiesHolding(const std::string& field) {
    if (field == "Last Name" || field == "First Name") return {"N", "FN"};
    if (field.find("Number") != std::string::npos || field == "Business Fax") return {"TEL"};
    if (field.rfind("Business ", 0) == 0) return {"ADR"};
    if (field == "Company" || field == "Department") return {"ORG"};
    if (field == "Job Title") return {"TITLE"};
    if (field == "E-Mail") return {"EMAIL"};
    if (field == "Anniversary Date") return {"ANNIVERSARY", "X-ANNIVERSARY"};
    return {"NOTE"};  // the comment and what its tag carries
}

// A field and the values the test writes into it, as they read back.
struct FieldValues {
    const char* field;
    std::u16string set;
    std::u16string changed;
};

inline const std::vector<FieldValues>& fieldValues() {
    static const std::vector<FieldValues> values = {
        {"Last Name", u"Zander", u"Zoller"},
        {"First Name", u"Zoe", u"Zita"},
        {"Business Number Intl", u"+49 30 1", u"+49 30 2"},
        {"Business Number Ip", u"10.0.0.1", u"10.0.0.2"},
        {"Business Number Uri", u"sip:a@example.org", u"sip:b@example.org"},
        {"Business2 Number Intl", u"+49 30 3", u"+49 30 4"},
        {"Business Fax", u"+49 30 5", u"+49 30 6"},
        {"Mobile Number Intl", u"+49 170 1", u"+49 170 2"},
        {"Mobile Number Ip", u"10.0.1.1", u"10.0.1.2"},
        {"Mobile Number Uri", u"sip:m@example.org", u"sip:n@example.org"},
        {"Private Number Intl", u"+49 89 1", u"+49 89 2"},
        {"Private Number Ip", u"10.0.2.1", u"10.0.2.2"},
        {"Private Number Uri", u"sip:p@example.org", u"sip:q@example.org"},
        {"Business Street", u"Hauptstra\u00dfe 1", u"Ring 2"},
        {"Business Postal Code", u"10115", u"10117"},
        {"Business City", u"Berlin", u"M\u00fcnchen"},
        {"Company", u"Acme; Ltd", u"Beta, Inc"},
        {"Job Title", u"Chef", u"Koch"},
        {"E-Mail", u"z@example.org", u"y@example.org"},
        {"Department", u"R&D", u"Sales"},
        {"Distributors", u"Team", u"Team,Golf"},
        {"VIP", u"true", u"true"},
        {"Default Dial", u"2", u"3"},
        {"Anniversary Date", u"7.3.2004", u"24.12.2005"},
        {"Anniversary Time", u"8:30", u"9:15"},
        {"Comment", u"hello", u"line one\nline two"},
    };
    return values;
}

// The three properties of one phone number, or the field alone.
inline std::vector<std::string> kindsOf(const std::string& field) {
    for (const char* base : {"Business", "Mobile", "Private"}) {
        const std::string prefix = std::string(base) + " Number ";
        if (field.rfind(prefix, 0) == 0) return {prefix + "Intl", prefix + "Ip", prefix + "Uri"};
    }
    return {field};
}

// The notes without their tag.
inline std::u16string withoutTag(std::u16string text) {
    const auto start = text.find(u"[Q&V2:");
    if (start == std::u16string::npos) return text;
    const auto end = text.find(u']', start);
    return text.erase(start, end == std::u16string::npos ? std::u16string::npos : end - start + 1);
}

class RoundTrip : public StoreAutomation {
protected:
    using StoreAutomation::StoreAutomation;

    // Puts a card file into the store, so that its cards are the store's.
    virtual void place(const std::string& bytes) = 0;
    // The file as the store left it.
    virtual std::string stored() = 0;
    // What the store keeps when a field is emptied (the address book keeps
    // an anniversary), or none.
    virtual bool keepsWhenEmptied(const std::string& field) const = 0;

    bool inSchema(const std::string& field) {
        ComPtr<IABSchema> schema;
        provider_->get_Schema(schema.put());
        ComPtr<IABPropDef> definition;
        return schema && schema->get_PropDef(Bstr(field).get(), definition.put()) == S_OK && definition;
    }

    void empty(LONG id, const std::string& field) {
        ComPtr<IABEntry> entry;
        ASSERT_EQ(S_OK, entries()->get_Item(id, entry.put()));
        ASSERT_EQ(S_OK, entry->put_Empty(Bstr(field).get(), 1));
    }

    // Writes the values (a phone number's other kinds emptied), uploads,
    // and checks the file's changed lines and what the next download reads.
    void write(std::size_t index, const std::map<std::string, std::u16string>& values, const std::string& what) {
        SCOPED_TRACE(what);
        auto ids = entryIds();
        ASSERT_LT(index, ids.size());
        std::map<std::string, std::u16string> expected;
        for (const auto& name : schemaNames()) expected[name] = property(ids[index], name.c_str());
        std::set<std::string> allowed = {"UID"};  // a card without one gets one once it changes
        for (const auto& [field, value] : values) {
            for (const auto& kind : kindsOf(field)) {
                if (kind != field) empty(ids[index], kind);
                if (kind != field) expected[kind] = u"";
            }
            setProperty(ids[index], field.c_str(), value);
            expected[field] = value.empty() && keepsWhenEmptied(field) ? expected[field] : value;
            // A reminder needs its time: it goes with it.
            if (field == "Anniversary Time" && value.empty()) expected["Anniversary Reminder"] = u"";
            const auto holding = propertiesHolding(field);
            allowed.insert(holding.begin(), holding.end());
        }
        const std::string before = stored();
        if (before.find("\nFN") == std::string::npos) allowed.insert("FN");  // made for a card without one
        ASSERT_EQ(kDone, upload());
        const std::string after = stored();
        for (const auto& line : changedLines(before, after)) {
            EXPECT_TRUE(allowed.count(propertyOf(line))) << "line changed: " << line;
        }
        ASSERT_EQ(kDone, download());
        ids = entryIds();
        ASSERT_LT(index, ids.size());
        for (const auto& [name, value] : expected) {
            std::u16string back = property(ids[index], name.c_str());
            // The notes carry the tag, whose values are checked on their own.
            const bool notes = name == "Comment";
            EXPECT_EQ(Bstr(std::u16string_view(notes ? withoutTag(value) : value)).utf8(),
                      Bstr(std::u16string_view(notes ? withoutTag(back) : back)).utf8())
                << name;
        }
    }

    std::vector<std::string> schemaNames() {
        std::vector<std::string> names;
        ComPtr<IABSchema> schema;
        provider_->get_Schema(schema.put());
        LONG count = 0;
        schema->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IABPropDef> definition;
            schema->get_Item(i, definition.put());
            Bstr name;
            definition->get_name(name.put());
            names.push_back(name.utf8());
        }
        return names;
    }

    // Each card file of the folder, each of its contacts, every field.
    void roundTripOver(const std::filesystem::path& corpus) {
        std::vector<std::filesystem::path> files;
        for (const auto& item : std::filesystem::directory_iterator(corpus)) files.push_back(item.path());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty()) << "no cards in " << corpus;
        connectOpened();
        for (const auto& file : files) {
            SCOPED_TRACE(file.filename().string());
            place(readBytes(file));
            ASSERT_EQ(kDone, download());
            const std::size_t contacts = entryIds().size();
            for (std::size_t index = 0; index < contacts; ++index) {
                std::map<std::string, std::u16string> all, changed, cleared;
                for (const auto& values : fieldValues()) {
                    if (!inSchema(values.field)) continue;
                    const std::string field = values.field;
                    if (kindsOf(field).size() == 1 || field.find("Intl") != std::string::npos) {
                        all[field] = values.set;
                        changed[field] = values.changed;
                        cleared[field] = u"";
                    }
                    write(index, {{field, values.set}}, field + " set");
                    write(index, {{field, values.changed}}, field + " changed");
                    write(index, {{field, u""}}, field + " cleared");
                }
                write(index, all, "all set");
                write(index, changed, "all changed");
                write(index, cleared, "all cleared");
            }
        }
    }
};

}  // namespace storetest
