// The server module of the address-book server: its table of creatable
// classes, the lock count that every live object holds, and registration.
#pragma once

#include "platform/comserver.h"

platform::ServerModule& dirvexModule();
