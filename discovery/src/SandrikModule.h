// The server module of the discovery server: its creatable classes, the
// lock count every live object holds, and registration.
#pragma once

#include "platform/comserver.h"

platform::ServerModule& sandrikModule();
