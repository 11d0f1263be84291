// start: runs the installer of the install medium and ends at once.
//
// It shows nothing of its own. The exit code says whether the installer
// could be started (0) or not (1); it does not wait for the installer.
#include "platform/process.h"

namespace {

constexpr const char* kInstaller = "install_data/setup.exe";

}  // namespace

int main() {
    char commandLine[1] = "";
    STARTUPINFOA startup{};
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(kInstaller, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                                        nullptr, nullptr, &startup, &process);
    return started ? 0 : 1;
}
