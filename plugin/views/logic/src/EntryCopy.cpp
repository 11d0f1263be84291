/*
 * Copies address entries from one store into another and decides by name which target entries are
 * updated and which are created. copyEntries first indexes the target by the plan's keys, then
 * walks the source ids, takes a match out of the index or creates an entry, and leaves the names
 * and values to the plan's callbacks. entriesFoundInTarget builds the same kind of index but only
 * asks it, so nothing is used up. copyProperty moves a single value, with a SchemaLengths on
 * either side remembering what the schemas answered.
 */
#include "EntryCopy.h"

#include <QCoreApplication>

#include "logic/ServerCalls.h"
#include "logic/EntryText.h"
#include "logic/IKTLConfig.h"
#include "platform/messages.h"

namespace pellion {

// The order of the rows counts, because kNamePairs splits the table by position: a row inserted
// among the first two would push a name into the update part. The size is part of the type, so
// with a row too few the last pair would hold null pointers.
const std::array<PropertyPair, 20> kPcHandsetPairs{{
    {u"First Name", u"FirstName"},
    {u"Last Name", u"LastName"},
    {u"Private Number Intl", u"NumberHomeInter"},
    {u"Private Number Ip", u"NumberHomeIp"},
    {u"Private Number Uri", u"NumberHomeUri"},
    {u"Business Number Intl", u"NumberOfficeInter"},
    {u"Business Number Ip", u"NumberOfficeIp"},
    {u"Business Number Uri", u"NumberOfficeUri"},
    {u"Mobile Number Intl", u"NumberMobileInter"},
    {u"Mobile Number Ip", u"NumberMobileIp"},
    {u"Mobile Number Uri", u"NumberMobileUri"},
    {u"E-Mail", u"Email"},
    {u"Department", u"Department"},
    {u"Business Street", u"Street"},
    {u"Business Postal Code", u"Postcode"},
    {u"Business City", u"City"},
    {u"VIP", u"VIP"},
    {u"Anniversary Date", u"AnniversaryDate"},
    {u"Anniversary Time", u"ReminderTime"},
    {u"Anniversary Reminder", u"Reminder"},
}};

// The target columns differ in one row: a second business number lands in "Business Fax" for WAB
// and in "Business2 Number Intl" for the other two. The flag marks the rows whose value may go
// through the converter.
const std::array<KtlRow, 11> kKtlRows{{
    {u"First Name", u"First Name", u"First Name", u"First Name", false},
    {u"Last Name", u"Last Name", u"Last Name", u"Last Name", false},
    {u"Business", u"Business Number Intl", u"Business Number Intl", u"Business Number Intl", true},
    {u"Business2", u"Business Fax", u"Business2 Number Intl", u"Business2 Number Intl", true},
    {u"Mobile", u"Mobile Number Intl", u"Mobile Number Intl", u"Mobile Number Intl", true},
    {u"Private", u"Private Number Intl", u"Private Number Intl", u"Private Number Intl", true},
    {u"Address", u"Business Street", u"Business Street", u"Business Street", false},
    {u"Address2", u"Business City", u"Business City", u"Business City", false},
    {u"Company", u"Company", u"Company", u"Company", false},
    {u"Position", u"Job Title", u"Job Title", u"Job Title", false},
    {u"DefaultDial", u"Default Dial", u"Default Dial", u"Default Dial", false},
}};

// An undefined property is remembered as well, as an empty optional, so asking again does not go
// back to the schema. If the lookup throws, nothing is stored and the next call tries afresh. The
// schema is held as a plain pointer and must outlive this object.
std::optional<LONG> SchemaLengths::length(const std::u16string& name) {
    const auto known = lengths_.find(name);
    if (known != lengths_.end()) return known->second;
    std::optional<LONG> result;
    if (auto def = server::propDef(schema_, name)) result = server::length(def.get());
    lengths_.emplace(name, result);
    return result;
}

void copyProperty(SchemaLengths& target, SchemaLengths& source, dirvex::IABEntry* targetEntry,
                  dirvex::IABEntry* sourceEntry, const std::u16string& targetName, const std::u16string& sourceName,
                  bool convert, IKTLConfig* converter) {
    // Both schemas are asked before an entry is touched: a property that either store lacks leaves
    // the target's value as it was instead of clearing it.
    if (!source.length(sourceName)) return;
    const auto length = target.length(targetName);
    if (!length) return;
    // Without the clearing, an updated entry would keep an old value that the source no longer
    // has.
    if (server::isEmpty(sourceEntry, sourceName)) {
        server::clear(targetEntry, targetName);
        return;
    }
    std::u16string value = server::property(sourceEntry, sourceName);
    // Nothing installs a converter today; a number then travels unchanged
    // rather than being lost.
    if (convert && converter) value = converter->ConvertNumBeforeTransferFromKTLToPC(value);
    // The cut comes last because a conversion can change the length. With a length of 5,
    // "Accounting" is stored as "Accou"; a length of zero or less leaves the value whole.
    server::setProperty(targetEntry, targetName, cutToLength(value, *length));
}

// Handlers run inside this call, so a caller has to expect that its surroundings changed when it
// returns. Qt's part needs an application object and is skipped without one; the message loop runs
// either way and ends when the thread's queue is empty.
void processPendingEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Both parts are folded to upper case, so "Anna", "berg" and "ANNA", "Berg" give one key. Two
// empty names form a key like any other.
MatchIndex::Key MatchIndex::key(const std::u16string& first, const std::u16string& last) {
    return {upperCase(first), upperCase(last)};
}

// A used up name keeps its empty queue in the map, hence the second test. With two target entries
// of one name, three source entries of that name get the first, the second and then null.
platform::ComPtr<dirvex::IABEntry> MatchIndex::take(const Key& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.empty()) return {};
    platform::ComPtr<dirvex::IABEntry> entry = std::move(it->second.front());
    it->second.pop_front();
    return entry;
}

namespace {

// The target's entries by their names, in getIdents order; an entry whose
// names cannot be read is reported and matched by none.
MatchIndex indexOfNames(dirvex::IABEntries* targetEntries, const CopyPlan& plan) {
    MatchIndex index;
    for (LONG id : server::idents(targetEntries)) {
        // The try stands inside the loop so that one failing entry costs only itself and the rest
        // are still indexed. A failure to list the ids is not caught here and goes to the caller.
        try {
            auto candidate = server::item(targetEntries, id);
            index.add(plan.targetKey(server::require(candidate)), candidate);
        } catch (...) {
            plan.reportUnreadableNames();
        }
    }
    return index;
}

}  // namespace

// The index is complete before the first Create, so entries made by this copy never enter it. Two
// source entries of one name facing a single target entry therefore give one update and one new
// entry.
bool copyEntries(dirvex::IABProvider* source, dirvex::IABProvider* target, const Collection<LONG>& ids,
                 const CopyPlan& plan) {
    const auto sourceEntries = server::entries(source);
    const auto targetEntries = server::entries(target);

    // The names of the target's entries are read once for the whole copy.
    MatchIndex index = indexOfNames(targetEntries.get(), plan);

    bool copied = false;
    for (LONG position = 1; position <= ids.count(); ++position) {
        // Positions count from 1: with eventsEvery at 10, events run before entries 10, 20 and 30.
        // The test for a positive number comes first because a remainder by zero is undefined.
        if (plan.eventsEvery > 0 && position % plan.eventsEvery == 0) processPendingEvents();
        const auto entry = server::item(sourceEntries.get(), ids.item(position));
        dirvex::IABEntry* sourceEntry = server::require(entry);
        platform::ComPtr<dirvex::IABEntry> found;
        // Only the matching is guarded. Unreadable names leave `found` empty, so the source entry
        // is copied as a new one, while failures further down end the copy.
        try {
            found = index.take(plan.sourceKey(sourceEntry));
        } catch (...) {
            plan.reportUnreadableNames();
        }
        if (found) {
            plan.update(found.get(), sourceEntry);
        } else {
            // The new entry is filled first and added last, so a failure in its names or values
            // leaves it out of the target. Add hands back an entry that is not needed here.
            platform::ComPtr<dirvex::IABEntry> created;
            server::check(targetEntries->Create(created.put()));
            server::require(created);
            plan.copyNames(created.get(), sourceEntry);
            plan.update(created.get(), sourceEntry);
            platform::ComPtr<dirvex::IABEntry> stored;
            server::check(created->Add(stored.put()));
        }
        copied = true;
    }
    return copied;
}

// holds() takes nothing out of the index, so two source ids of one name both count as found when
// the target has a single entry of that name. The result keeps the order of `ids`.
std::vector<LONG> entriesFoundInTarget(dirvex::IABProvider* source, dirvex::IABProvider* target,
                                       const std::vector<LONG>& ids, const CopyPlan& plan) {
    const MatchIndex index = indexOfNames(server::entries(target).get(), plan);
    const auto sourceEntries = server::entries(source);
    std::vector<LONG> found;
    for (LONG id : ids) {
        try {
            const auto entry = server::item(sourceEntries.get(), id);
            if (entry && index.holds(plan.sourceKey(entry.get()))) found.push_back(id);
        } catch (...) {
            // Gone or unreadable: it did not arrive.
        }
    }
    return found;
}

}  // namespace pellion
