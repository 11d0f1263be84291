// The drivers of the address-book server in their start order.
#pragma once

#include "core/ServerSingleton.h"

DriverTable dirvexDriverTable();
