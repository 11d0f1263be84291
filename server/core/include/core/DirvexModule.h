// The server module of the address-book server: the lock count that every
// live automation object holds, and the classes it serves.
#pragma once

#include <vector>

#include "platform/comserver.h"

// The module of the library that serves the objects: defined by the
// library's root (server/dirvex), and by a test program of its own.
platform::ServerModule& dirvexModule();

// The creatable classes of the automation objects, for that module's table.
std::vector<platform::ClassEntry> automationClasses();
