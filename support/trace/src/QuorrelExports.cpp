// The library's C exports; each forwards to the process-wide state.
#include <cstdarg>
#include <string>

#include "QRFormat.h"
#include "QRMain.h"
#include "quorrel/Quorrel.h"

using quorrel::CQRMain;

namespace {

// The state is made at the first call of an export, not when the library
// loads: it reads the registry and opens the named mutex, which must follow
// the environment the process has set up by then (a test's sandbox, say).

constexpr const char* kExceptionLine = "QuorrelInfo: Exception catched while tracing line";

// Formats and writes a line, or returns 0 at once when there is nothing to write. The level is
// asked before the formatting, so a line kept back costs none of it.
int writeFormatted(int component, int level, const char* prefix, const char* format, va_list args) {
    CQRMain& main = CQRMain::instance();
    if (level == 0 || !format || !main.keeps(component, level)) return 0;
    std::string text;
    try {
        text = prefix + quorrel::formatMessage(format, args);
    } catch (...) {
        // Formatting failed: this fixed text, without the prefix, is written in its place, so that
        // the exception doesn't pass to the C caller.
        text = kExceptionLine;
    }
    return main.writeText(component, level, text);
}

// Takes the text as it stands: it never serves as a format, so "100%s" keeps its percent sign and
// no argument is looked for.
int writeUnchanged(int component, int level, const char* prefix, const char* text) {
    CQRMain& main = CQRMain::instance();
    if (level == 0 || !text || !main.keeps(component, level)) return 0;
    return main.writeText(component, level, prefix + std::string(text));
}

}  // namespace

extern "C" {

int QuorrelRegister(const char* name) { return CQRMain::instance().registerComponent(name); }

int QuorrelOutput(int component, const char* output) { return CQRMain::instance().setOutput(component, output); }

int QuorrelLevel(int component, int level) { return CQRMain::instance().setLevel(component, level); }

int QuorrelClear(int component) { return CQRMain::instance().clear(component); }

// A null name is entered as the empty one. The index returned is what the matching QuorrelLeave
// needs, on the same thread.
int QuorrelEnter(int component, int level, const char* function) {
    return CQRMain::instance().enter(component, level, function ? function : "").function;
}

int QuorrelLeave(int component, int level, int function) {
    return CQRMain::instance().leave(component, level, function);
}

int QuorrelInfo(int component, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = writeFormatted(component, level, "", format, args);
    va_end(args);
    return result;
}

// Level -1 lets errors through at component level 0, where information lines are held back;
// component level -2 silences them too.
int QuorrelError(int component, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = writeFormatted(component, -1, "ERROR\t", format, args);
    va_end(args);
    return result;
}

int QuorrelStack(int count, char* buffer, int bufferSize) {
    return CQRMain::instance().stack(count, buffer, bufferSize);
}

int QuorrelStatistics() { return CQRMain::instance().statistics(); }

int QuorrelTime(int component) { return CQRMain::instance().time(component); }

// Written at level 1, so nothing appears until the default component's level is 1 or more. The
// result is dropped.
void traceInfo(const char* text) { writeUnchanged(CQRMain::instance().defaultComponent(), 1, "", text); }

void traceError(const char* text) { writeUnchanged(CQRMain::instance().defaultComponent(), -1, "ERROR\t", text); }

void initLogging(const char* output) {
    CQRMain::instance().setOutput(CQRMain::instance().defaultComponent(), output);
}

// Here and in the other exports ending in A the text or buffer comes by reference; a null
// reference is treated like a null pointer to it.
int QuorrelRegisterA(const char** name) { return QuorrelRegister(name ? *name : nullptr); }

int QuorrelOutputA(int component, const char** output) { return QuorrelOutput(component, output ? *output : nullptr); }

int QuorrelEnterA(int component, int level, const char** function) {
    return QuorrelEnter(component, level, function ? *function : nullptr);
}

// Not passed on to QuorrelError, which would read percent signs in the text as format directives.
int QuorrelErrorA(int component, const char** text) {
    return writeUnchanged(component, -1, "ERROR\t", text ? *text : nullptr);
}

int QuorrelInfoA(int component, int level, const char** text) {
    return writeUnchanged(component, level, "", text ? *text : nullptr);
}

int QuorrelStackA(int count, char** buffer, int bufferSize) {
    return QuorrelStack(count, buffer ? *buffer : nullptr, bufferSize);
}

}  // extern "C"
