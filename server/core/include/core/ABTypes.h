// The enumerations of the client header, under the name the drivers have
// always included them by.
#pragma once

#include "dirvex/ABTypes.h"
