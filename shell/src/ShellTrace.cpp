/*
 * Each line goes through write(), which adds the newline and calls OutputDebugStringA; the helpers
 * differ only in the prefix they put before the text, and traced() ignores the location to fit the
 * signature that views::guarded expects.
 */
#include "ShellTrace.h"

#include "platform/debug.h"

namespace kalmora {
namespace {

void write(const std::string& line) { OutputDebugStringA((line + "\n").c_str()); }

}  // namespace

void traceLine(const std::string& text) { write("Borealis - Kalmora - " + text); }
void traceDetail(const std::string& text) { write("Borealis - Kalmora -     " + text); }
void traceEnter(const std::string& procedure) { traceLine("ENTER " + procedure); }
void traceExit(const std::string& procedure) { traceLine("EXIT " + procedure); }
void traceError(const views::RuntimeError& error) {
    traceDetail("Error " + std::to_string(error.number()) + " caught: " + error.description());
}
void WriteTrace(const std::string& text) { write("Kalmora->" + text); }

void traced(const views::RuntimeError& error, const views::Where&) { traceError(error); }

}  // namespace kalmora
