/*
 * Reads the command line from left to right as options with a value after each, and stops at the
 * first text that is not an option.
 */
#include "CommandLineArguments.h"

namespace kalmora {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void CommandLineArguments::ParseCommandLine(const std::string& text) {
    std::size_t at = 0;
    auto skipBlanks = [&] {
        while (at < text.size() && isBlank(text[at])) ++at;
    };
    auto readRun = [&] {
        const std::size_t start = at;
        while (at < text.size() && !isBlank(text[at])) ++at;
        return text.substr(start, at - start);
    };
    while (at < text.size()) {
        skipBlanks();
        // An option starts with "/" and has at least one character after it.
        if (at >= text.size() || text[at] != '/' || at + 1 >= text.size()) return;
        ++at;
        const std::string option = readRun();
        skipBlanks();
        // "/show-component Tree.View" gives "Tree.View". Other options are passed over, and a
        // later show-component replaces an earlier one.
        if (option == "show-component") value_ = readRun();
    }
}

}  // namespace kalmora
