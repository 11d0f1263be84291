// The program's UTF-16 texts (char16_t) as Qt's: the one conversion the
// shell and the plug-in use.
#pragma once

#include <QString>
#include <string_view>

namespace views {

inline QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace views
