// What an undelete must leave alone: the entries that a deletion left on
// the device and that share their first and last names with a deleted one.
// The undelete puts each deleted entry back and replaces only a same-name
// entry that appeared since, such as the same person pasted in meanwhile;
// two people of one name who were both on the device stay two.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dirvex/DirvexLib.h"

namespace pellion {
class abstractViewLogic;
}

namespace pellion::lists {

using EntryCopies = std::vector<platform::ComPtr<dirvex::IABEntry>>;

class EntriesAtDeletion {
public:
    // Knows of no deletion: an undelete then replaces nothing.
    EntriesAtDeletion() = default;

    // Notes the provider's entries, as they are right after the deleted ones
    // were removed, whose names (those of the view logic's family, compared
    // exactly) equal those of a deleted entry's copy.
    static EntriesAtDeletion note(abstractViewLogic& logic, dirvex::IABProvider* provider,
                                  const EntryCopies& deleted);

    // The provider's entries with the names of one of the copies that were
    // not there when the deletion ran, in getIdents order. An entry counts
    // as there when it still has the identifier it had then, or, once the
    // device has been read again and every identifier is new, when it holds
    // exactly what a noted entry held.
    std::vector<LONG> appearedSince(abstractViewLogic& logic, dirvex::IABProvider* provider,
                                    const EntryCopies& copies) const;

private:
    // Every property of the schema, none for an empty one.
    using Content = std::vector<std::optional<std::u16string>>;
    struct Noted {
        LONG id;
        Content content;
    };
    bool known_ = false;
    std::vector<Noted> noted_;
};

// The undelete's step on the provider's entry set: each copy, in order, is
// added back, and before that the first entry of its names that appeared
// since the deletion (none that was there) is removed. Errors go to the
// caller; what was removed or added before stays so.
void restoreDeletedEntries(abstractViewLogic& logic, dirvex::IABProvider* provider, const EntryCopies& copies,
                           const EntriesAtDeletion& atDeletion);

}  // namespace pellion::lists
