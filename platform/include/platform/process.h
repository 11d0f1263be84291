// Starting programs: always with an argument vector through posix_spawn,
// never through a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/types.h"

struct SECURITY_ATTRIBUTES;

struct STARTUPINFOA {
    DWORD cb = sizeof(STARTUPINFOA);
};

struct PROCESS_INFORMATION {
    HANDLE hProcess = nullptr;  // no process objects here: always null
    HANDLE hThread = nullptr;
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0;
};

inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;

// Starts the program at applicationName. The command line is split into
// arguments at blanks, with double quotes grouping (it never reaches a
// shell); when applicationName is null its first argument names the
// program. Environment and current directory are the caller's own unless
// given. The child is not waited for.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                    LPCSTR currentDirectory, STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInformation);

namespace platform {

// Starts program (a path; a bare name is looked up on PATH) with the
// arguments (args[0] is the program's own name). Answers the child's id, or
// -1 with GetLastError set.
pid_t startProcess(const std::string& program, const std::vector<std::string>& args);

// Waits for a child started above: its exit code, or 128 + the signal that
// ended it; -1 when there is no such child.
int waitProcess(pid_t pid);

// Splits a command line as CreateProcessA does.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

}  // namespace platform
