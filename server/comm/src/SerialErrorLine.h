// An error line of the serial stack that carries a fixed number where
// other error lines carry their source line.
#pragma once

#include "comm/Logger.h"

#define NV_SERIAL_ERROR_LINE(number) (Logger() << "[ERROR]" << "[ERROR][" << "(" << (number) << ")]")
