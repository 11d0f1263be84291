// The error line of the socket classes: tag, source line, then the text.
#pragma once

#include "comm/Logger.h"

#define SOCK_ERROR_LINE NV_ERROR_LINE("[SOCKET][ERROR]")
