// Deleting entries from a provider's entry set while keeping a detached
// copy of each for undelete, without widgets; the pane writes the device
// afterwards.
#pragma once

#include <functional>
#include <vector>

#include "dirvex/DirvexLib.h"

namespace pellion::lists {

// A detached copy of the entry made by the provider: every property of the
// provider's schema, an empty one empty. Failures go to the caller.
platform::ComPtr<dirvex::IABEntry> copyOfEntry(dirvex::IABProvider* provider, dirvex::IABEntry* entry);

// Makes the copy an entry is kept by; none leaves the entry where it is.
using KeepCopy = std::function<platform::ComPtr<dirvex::IABEntry>(dirvex::IABProvider*, dirvex::IABEntry*)>;

// Removes the entries `ids`, in their order, from the provider's entry set,
// each once its copy is made; answers the copies in that order. Nothing is
// written to the device.
std::vector<platform::ComPtr<dirvex::IABEntry>> deleteEntries(dirvex::IABProvider* provider,
                                                              const std::vector<LONG>& ids,
                                                              const KeepCopy& keep = copyOfEntry);

}  // namespace pellion::lists
