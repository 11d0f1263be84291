/*
 * Logs a driver thread's error before showing it in a message box, which blocks the calling thread
 * until it is closed, and offers a 100 ms pause.
 */
#include "core/DriverThread.h"

#include "comm/Logger.h"
#include "platform/messages.h"
#include "platform/msgbox.h"

namespace drv {

void reportDriverThreadException(const char* text) {
    if (text) {
        NV_ERROR_LINE("[ERROR]") << "[DRIVER THREAD]" << text << std::endl;
        MessageBoxA(nullptr, text, "DRIVER: Thread Exception", MB_OK);
    } else {
        NV_ERROR_LINE("[ERROR]") << "[DRIVER THREAD][UNKNOWN]" << std::endl;
        MessageBoxA(nullptr, "DRIVER: Unknown error", "DRIVER: Thread Exception", MB_OK);
    }
}

void driverThreadPause() { Sleep(100); }

}  // namespace drv
