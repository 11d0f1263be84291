// Kalmora's command line: one option, "/show-component <control name>",
// that names the plug-in to show first.
#pragma once

#include <string>

namespace kalmora {

class CommandLineArguments {
public:
    // The command line without the program name.
    void ParseCommandLine(const std::string& commandLine);
    bool ShowComponent() const { return !value_.empty(); }
    const std::string& ShowComponentValue() const { return value_; }

private:
    std::string value_;
};

}  // namespace kalmora
