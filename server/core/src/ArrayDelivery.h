// Hands a list to a client's in-out array. The client always gets exactly
// the list: an array it passed in is replaced by a new one, so that a
// smaller array loses no element and a larger one keeps no stale element.
#pragma once

#include <string>
#include <vector>

#include "platform/oleauto.h"

namespace dirvex {

// E_POINTER for a null target; throws when the array passed cannot be let
// go (it is locked) or a new one cannot be made.
HRESULT deliverIds(SAFEARRAY** target, const std::vector<int>& ids);
HRESULT deliverTexts(SAFEARRAY** target, const std::vector<std::u16string>& texts);

}  // namespace dirvex
