// A component's per-user settings below "Software\Quorrel".
#pragma once

#include <optional>
#include <string>

namespace quorrel {

struct ComponentSettings {
    std::optional<int> level;
    std::optional<std::string> output;
};

ComponentSettings readComponentSettings(const std::string& component);

}  // namespace quorrel
