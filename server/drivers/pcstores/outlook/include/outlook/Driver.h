// The contacts folder: the vCard store driver over a folder of vCard files,
// one per contact, with its one device "OUTLOOK".
#pragma once

#include "vcardstore/Driver.h"
#include "vcardstore/StoreKind.h"

namespace outlook {

using Device = vcardstore::Device;
using DeviceSink = vcardstore::DeviceSink;

// Whether the contacts folder is there to be offered.
bool isOutlookInstalled();

// What the contacts folder is among the vCard stores.
const vcardstore::StoreKind& contactsFolder();

class Driver : public vcardstore::Driver {
public:
    explicit Driver(int capacity) : vcardstore::Driver(capacity, contactsFolder()) {}
};

}  // namespace outlook
