// Kalmora's trace lines on the debugger output: entry and exit lines,
// details, caught errors ("Borealis - Kalmora - ..."), and the plug-in
// loading and help-menu lines of WriteTrace ("Kalmora->...").
#pragma once

#include <string>

#include "common/Report.h"

namespace kalmora {

void traceEnter(const std::string& procedure);
void traceExit(const std::string& procedure);
void traceLine(const std::string& text);    // "Borealis - Kalmora - " + text
void traceDetail(const std::string& text);  // the same with four blanks before the text
void traceError(const views::RuntimeError& error);  // a detail: "Error n caught: description"
void WriteTrace(const std::string& text);

// The shell's report and go on: the caught error as a trace detail; the
// reporter the shell hands to views::guarded.
void traced(const views::RuntimeError& error, const views::Where& where);

}  // namespace kalmora
