/*
 * Puts deleted entries back and takes away the entries that have come to stand in for them. note
 * records the id and content of the provider's entries that share a name with a deleted one. At
 * restore time appearedSince compares the provider with that record and yields the same-named
 * entries it does not recognise. restoreDeletedEntries removes at most one of these for each copy,
 * then adds the copy.
 */
#include "lists/EntriesAtDeletion.h"

#include <algorithm>
#include <set>
#include <utility>

#include "ServerCalls.h"
#include "pellion/abstractViewLogic.h"

namespace pellion::lists {
namespace {

using platform::ComPtr;
using Names = std::pair<std::u16string, std::u16string>;

// The property names come from logic because they are not the same for all providers. The pair
// compares exactly, so "Ann" and "ann" are different names.
Names namesOf(abstractViewLogic& logic, dirvex::IABEntry* entry) {
    return {server::property(entry, logic.GetFirstNamePropName()), server::property(entry, logic.GetLastNamePropName())};
}

std::set<Names> namesOf(abstractViewLogic& logic, const EntryCopies& copies) {
    std::set<Names> names;
    for (const auto& copy : copies) names.insert(namesOf(logic, server::require(copy)));
    return names;
}

std::vector<std::u16string> propertyNames(dirvex::IABProvider* provider) {
    const ComPtr<dirvex::IABSchema> schema = server::schema(provider);
    LONG count = 0;
    server::check(schema->get_Count(&count));
    std::vector<std::u16string> names;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<dirvex::IABPropDef> def;
        server::check(schema->get_Item(i, def.put()));
        BSTR text = nullptr;
        server::check(server::require(def)->get_name(&text));
        // By COM convention the caller owns a BSTR returned through an out parameter, so it goes
        // straight into a Bstr.
        names.push_back(platform::Bstr::adopt(text).wide());
    }
    return names;
}

// An empty property becomes nullopt, which stays distinct from a value that is an empty string.
// Values stand in the order of properties, so two results compare meaningfully only if both were
// read with the same names in the same order.
std::vector<std::optional<std::u16string>> contentOf(dirvex::IABEntry* entry,
                                                    const std::vector<std::u16string>& properties) {
    std::vector<std::optional<std::u16string>> content;
    for (const auto& name : properties) {
        if (server::isEmpty(entry, name))
            content.emplace_back();
        else
            content.emplace_back(server::property(entry, name));
    }
    return content;
}

// The entries of the provider that carry one of these names, in getIdents order.
std::vector<std::pair<LONG, ComPtr<dirvex::IABEntry>>> entriesNamed(abstractViewLogic& logic,
                                                                    dirvex::IABProvider* provider,
                                                                    const std::set<Names>& names) {
    std::vector<std::pair<LONG, ComPtr<dirvex::IABEntry>>> found;
    const ComPtr<dirvex::IABEntries> entries = server::entries(provider);
    for (LONG id : server::idents(entries.get())) {
        ComPtr<dirvex::IABEntry> entry = server::item(entries.get(), id);
        if (names.count(namesOf(logic, server::require(entry)))) found.emplace_back(id, std::move(entry));
    }
    return found;
}

}  // namespace

EntriesAtDeletion EntriesAtDeletion::note(abstractViewLogic& logic, dirvex::IABProvider* provider,
                                          const EntryCopies& deleted) {
    EntriesAtDeletion record;
    const std::vector<std::u16string> properties = propertyNames(provider);
    for (const auto& [id, entry] : entriesNamed(logic, provider, namesOf(logic, deleted)))
        record.noted_.push_back({id, contentOf(entry.get(), properties)});
    // Set even when no entry matched: an empty record then means that every same-named entry found
    // later is new.
    record.known_ = true;
    return record;
}

std::vector<LONG> EntriesAtDeletion::appearedSince(abstractViewLogic& logic, dirvex::IABProvider* provider,
                                                   const EntryCopies& copies) const {
    // Without a note nothing can be told apart, so nothing is reported and a restore removes no
    // entry.
    if (!known_) return {};
    const auto candidates = entriesNamed(logic, provider, namesOf(logic, copies));
    // Each noted entry can account for one candidate only. Ids are matched first, for all
    // candidates, so that a content match cannot use up a record whose own id is still present.
    std::vector<bool> claimed(noted_.size(), false);
    std::vector<bool> there(candidates.size(), false);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        for (std::size_t n = 0; n < noted_.size(); ++n) {
            if (!claimed[n] && noted_[n].id == candidates[c].first) {
                claimed[n] = there[c] = true;
                break;
            }
        }
    }
    std::vector<std::u16string> properties;
    std::vector<LONG> appeared;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (there[c]) continue;
        if (properties.empty()) properties = propertyNames(provider);
        const Content content = contentOf(candidates[c].second.get(), properties);
        bool known = false;
        // Content catches an entry that is the same but now has another id. Say 5 and 6 were noted
        // with equal content and the candidates are 6, 9 and 10, all with that content: 6 claims
        // its record by id, 9 claims that of 5, and 10 is reported.
        for (std::size_t n = 0; n < noted_.size() && !known; ++n) {
            if (!claimed[n] && noted_[n].content == content) claimed[n] = known = true;
        }
        if (!known) appeared.push_back(candidates[c].first);
    }
    return appeared;
}

void restoreDeletedEntries(abstractViewLogic& logic, dirvex::IABProvider* provider, const EntryCopies& copies,
                           const EntriesAtDeletion& atDeletion) {
    const ComPtr<dirvex::IABEntries> entries = server::entries(provider);
    // Decided before anything changes: the copies added back are no one's
    // stand-in.
    std::vector<std::pair<LONG, Names>> replaceable;
    for (LONG id : atDeletion.appearedSince(logic, provider, copies))
        replaceable.emplace_back(id, namesOf(logic, server::item(entries.get(), id).get()));
    for (const auto& copy : copies) {
        const Names names = namesOf(logic, server::require(copy));
        const auto same = std::find_if(replaceable.begin(), replaceable.end(),
                                       [&](const auto& candidate) { return candidate.second == names; });
        if (same != replaceable.end()) {
            server::check(entries->Remove(same->first));
            replaceable.erase(same);
        }
        ComPtr<dirvex::IABEntry> added;
        server::check(copy->Add(added.put()));
    }
}

}  // namespace pellion::lists
