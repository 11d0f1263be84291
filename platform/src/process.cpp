/*
 * Starts child processes without a shell and waits for them. CreateProcessA splits the command
 * line, chooses the program and hands both to startProcess, which searches PATH when the name has
 * no slash. The process id is what links a started child to a later waitProcess.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace platform {

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, inArg = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            // A quote opens an argument even if nothing follows, so "" gives an empty one. Quotes
            // may also sit inside: a"b c"d is the single argument ab cd. Backslashes are ordinary
            // characters.
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // Only a begun argument is stored, so runs of blanks add no empty ones.
            if (inArg) args.push_back(std::move(current));
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(std::move(current));
    return args;
}

pid_t startProcess(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        // posix_spawnp returns its error number rather than setting errno.
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : rc == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return -1;
    }
    return pid;
}

int waitProcess(pid_t pid) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal follows the shell's convention: signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace platform

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL,
                    DWORD, void*, LPCSTR, STARTUPINFOA*, PROCESS_INFORMATION* processInformation) {
    auto args = platform::splitCommandLine(commandLine ? commandLine : "");
    // Without an application name the first word names the program and also stays argv[0].
    std::string program = applicationName ? applicationName : (args.empty() ? "" : args.front());
    if (program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (args.empty()) args.push_back(program);
    pid_t pid = platform::startProcess(program, args);
    if (pid < 0) return FALSE;
    if (processInformation) {
        *processInformation = PROCESS_INFORMATION{};
        // The id is the only field set here; the caller waits with it.
        processInformation->dwProcessId = static_cast<DWORD>(pid);
    }
    return TRUE;
}
