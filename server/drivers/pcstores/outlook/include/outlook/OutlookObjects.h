// The access to the contacts folder: the vCard store's access object, and
// the contacts folder's own text rules.
#pragma once

#include <string>

#include "outlook/Driver.h"
#include "vcardstore/StoreObjects.h"

namespace lloutlook {

using OutlookObjects = vcardstore::StoreObjects;

// The first character of a text in upper case (letters of the C locale).
std::u16string capitalizeFirst(const std::u16string& text);

// The text without any carriage return or line feed.
std::u16string stripLineBreaks(const std::u16string& text);

}  // namespace lloutlook
