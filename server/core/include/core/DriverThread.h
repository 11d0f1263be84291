// Reporting an exception that ended a driver thread.
#pragma once

namespace drv {

// Writes the error line and shows the "DRIVER: Thread Exception" box; a
// null text stands for an exception of unknown kind.
void reportDriverThreadException(const char* text);

// The pause between the end of a driver's work and the end of its thread.
void driverThreadPause();

}  // namespace drv
