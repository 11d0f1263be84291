// start: runs the installer of the install medium and passes on how it
// ended.
//
// It shows nothing of its own and ignores its command line. It waits for
// the installer, so that the installer's report comes before the shell's
// next prompt, and ends with the installer's exit code (128 + the signal
// that ended it); 1 when the installer could not be started.
#include "platform/process.h"

namespace {

constexpr const char* kInstaller = "install_data/setup.exe";
constexpr int kNotStarted = 1;

}  // namespace

int main() {
    char commandLine[1] = "";
    STARTUPINFOA startup{};
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(kInstaller, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                                        nullptr, nullptr, &startup, &process);
    if (!started) return kNotStarted;
    const int exitCode = platform::waitProcess(static_cast<pid_t>(process.dwProcessId));
    return exitCode < 0 ? kNotStarted : exitCode;
}
