#include "SettingsStore.h"

namespace comm_settings {

std::optional<std::string> readText(Scope, const char*, const char*, std::size_t) { return std::nullopt; }

std::optional<std::uint32_t> readNumber(Scope, const char*, const char*) { return std::nullopt; }

}  // namespace comm_settings
