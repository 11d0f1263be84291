/*
 * Sends a finished line to the console or appends it to a file, and clears either one. A file is
 * opened, locked, written and closed for each line, so no descriptor is kept between calls.
 */
#include "QROutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "QRUniqueFd.h"

namespace quorrel {
namespace {

bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the text; the loop goes on with the rest.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

int appendToFile(const std::string& path, const std::string& line, Deadline deadline) {
    // O_APPEND puts each write at the current end, even after another process has added lines or
    // emptied the file.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid() || !lockFileUntil(fd.get(), deadline)) return -1;
    const bool written = writeAll(fd.get(), line);
    unlockFile(fd.get());
    return written ? 0 : -1;
}

int writeToConsole(const std::string& line) {
    // The program's own buffered output goes first so that the order holds.
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, line);
    return 0;
}

}  // namespace

int writeToOutput(const std::string& output, const std::string& line, Deadline deadline) {
    if (output.empty()) return -2;
    if (output == kConsoleOutput) return writeToConsole(line);
    return appendToFile(output, line, deadline);
}

void clearOutput(const std::string& output, Deadline deadline) {
    if (output.empty()) return;
    if (output == kConsoleOutput) {
        // Only a terminal gets the clearing sequence; redirected output would store it as stray
        // characters.
        if (::isatty(STDOUT_FILENO)) writeToConsole("\033[H\033[2J");
        return;
    }
    // Without O_CREAT, clearing a file that does not exist leaves it absent.
    UniqueFd fd(::open(output.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.valid() || !lockFileUntil(fd.get(), deadline)) return;
    if (::ftruncate(fd.get(), 0) != 0) {
        // Nothing more to do: a file that cannot be emptied keeps its lines.
    }
    unlockFile(fd.get());
}

}  // namespace quorrel
