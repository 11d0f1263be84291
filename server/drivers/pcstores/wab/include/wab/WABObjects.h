// The access to the address-book file: the vCard store's access object.
#pragma once

#include "vcardstore/StoreObjects.h"
#include "wab/Driver.h"

namespace llwab {

using WABObjects = vcardstore::StoreObjects;

}  // namespace llwab
