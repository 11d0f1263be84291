// The address book: the vCard store driver over one file of many contacts,
// with its one device "WAB".
#pragma once

#include "vcardstore/Driver.h"
#include "vcardstore/StoreKind.h"

namespace wab {

using Device = vcardstore::Device;
using DeviceSink = vcardstore::DeviceSink;

// What the address book is among the vCard stores.
const vcardstore::StoreKind& addressBook();

class Driver : public vcardstore::Driver {
public:
    explicit Driver(int capacity) : vcardstore::Driver(capacity, addressBook()) {}
};

}  // namespace wab
