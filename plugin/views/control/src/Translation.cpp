#include "Translation.h"

namespace pellion {

QString translate(std::string_view key) {
    return QStringLiteral("?") + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace pellion
