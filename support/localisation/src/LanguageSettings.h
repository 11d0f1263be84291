// Which language column the translation file is read in.
#pragma once

#include <optional>
#include <string>

namespace glossor {

// At most this many characters: "KZV_" and four digits for most languages.
inline constexpr std::size_t kMaxLanguageCode = 8;

// "KZV_" and the system's default language identifier.
std::string fallbackLanguageCode();

// The machine-wide "Language" value, when it is a text that fits.
std::optional<std::string> machineLanguageValue();

// The configured language code, or the fallback; traced as "ReadLLSettings".
std::string readLanguageCode(int traceComponent);

}  // namespace glossor
