// The pieces of the entry copy mapping that both view logics share: the
// property tables, the copy of one property, and the lookup of the target
// entry that stands for the same person.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dirvex/DirvexLib.h"
#include "logic/Collection.h"

namespace pellion {

class IKTLConfig;

// A PC-store property and the handset property of the same meaning. The two
// name pairs come first; the other 18 form the update.
struct PropertyPair {
    const char16_t* pc;
    const char16_t* handset;
};
inline constexpr std::size_t kNamePairs = 2;
extern const std::array<PropertyPair, 20> kPcHandsetPairs;

// A KTL-family property and the PC property it lands in, by target type.
struct KtlRow {
    const char16_t* ktl;
    const char16_t* wab;
    const char16_t* outlook;
    const char16_t* temporaryStorage;
    bool conversion;
};
extern const std::array<KtlRow, 11> kKtlRows;  // the names first, "DefaultDial" last

// The definitions of one schema, each looked up once: whether it defines a
// property, and its length.
class SchemaLengths {
public:
    explicit SchemaLengths(dirvex::IABSchema* schema) : schema_(schema) {}
    std::optional<LONG> length(const std::u16string& name);

private:
    dirvex::IABSchema* schema_;
    std::map<std::u16string, std::optional<LONG>> lengths_;
};

// Copies one property by the rule of the mapping: nothing when either schema
// lacks it; an empty source clears the target; otherwise the value (through
// the converter when one is given for a converted row) cut to the target's
// length. Errors go to the caller.
void copyProperty(SchemaLengths& target, SchemaLengths& source, dirvex::IABEntry* targetEntry,
                  dirvex::IABEntry* sourceEntry, const std::u16string& targetName, const std::u16string& sourceName,
                  bool convert, IKTLConfig* converter);

// Lets the user interface process what waits (Qt's events and the thread's
// posted messages), so that a long copy keeps its dialog alive.
void processPendingEvents();

// The entries a target held before one copy, by the names the matching
// compares, each name's entries in getIdents order. Within the copy a
// target entry stands for one source entry at most: a source entry takes
// the first of its name that the copy has not written yet, so that two
// people who share a name stay two, and the same selection copied again
// lands on the entries its first copy made.
class MatchIndex {
public:
    using Key = std::pair<std::u16string, std::u16string>;
    static Key key(const std::u16string& first, const std::u16string& last);
    // In getIdents order.
    void add(const Key& key, platform::ComPtr<dirvex::IABEntry> entry) { entries_[key].push_back(std::move(entry)); }
    // The first entry of that name not yet taken, now taken; null when none is left.
    platform::ComPtr<dirvex::IABEntry> take(const Key& key);
    // Whether an entry of that name is left.
    bool holds(const Key& key) const {
        const auto it = entries_.find(key);
        return it != entries_.end() && !it->second.empty();
    }

private:
    std::map<Key, std::deque<platform::ComPtr<dirvex::IABEntry>>> entries_;
};

// What one view logic decides in a copy of entries between its stores:
// how target and source entries are matched by name, how a new entry gets
// its names, and how an entry is brought up to date from its source. The
// walk over the entries is the same for both view logics (copyEntries).
struct CopyPlan {
    // The names a target entry is matched by, as the source would hold them.
    std::function<MatchIndex::Key(dirvex::IABEntry* targetEntry)> targetKey;
    // The names of a source entry, as the target would hold them.
    std::function<MatchIndex::Key(dirvex::IABEntry* sourceEntry)> sourceKey;
    // Gives a new target entry the source's names.
    std::function<void(dirvex::IABEntry* created, dirvex::IABEntry* sourceEntry)> copyNames;
    // Brings a target entry, found or new, up to date from its source.
    std::function<void(dirvex::IABEntry* targetEntry, dirvex::IABEntry* sourceEntry)> update;
    // Reports names that could not be read; the entry is then matched by none.
    std::function<void()> reportUnreadableNames;
    // Every this many source entries the user interface processes what
    // waits, so that a long copy keeps its dialog alive; 0 never.
    LONG eventsEvery = 0;
};

// Copies the source entries `ids` (in their order) into the target: each
// updates the first target entry of its names that this copy has not
// written yet, or becomes a new entry. True when at least one entry was
// copied. A failure outside the reading of names goes to the caller.
bool copyEntries(dirvex::IABProvider* source, dirvex::IABProvider* target, const Collection<LONG>& ids,
                 const CopyPlan& plan);

// The source entries among `ids` that an entry of the target stands for,
// matched by the plan's keys as copyEntries matches them (only the keys and
// the report of unreadable names are used). The target's names are read
// once; a source entry that is gone or unreadable is not among them.
std::vector<LONG> entriesFoundInTarget(dirvex::IABProvider* source, dirvex::IABProvider* target,
                                       const std::vector<LONG>& ids, const CopyPlan& plan);

}  // namespace pellion
