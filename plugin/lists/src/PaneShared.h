// What the files of the pane logic share at the widget edge: the object
// name its reports carry, the role that holds a row's list key, the text
// conversions between the server's UTF-16 and Qt, the debug trace, and the
// guard flag of a scope.
#pragma once

#include <QString>
#include <QtGlobal>

#include <string>

#include "platform/debug.h"

namespace pellion::lists::panes {

inline constexpr const char* kObject = "DLVLogic";
inline constexpr int kKeyRole = Qt::UserRole + 1;

inline QString q(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string u(const QString& text) { return text.toStdU16String(); }

inline void trace(const std::string& line) { ::OutputDebugStringA(line.c_str()); }

// Sets a flag for a scope and clears it however the scope is left.
class Scoped {
public:
    explicit Scoped(bool& flag) : flag_(flag) { flag_ = true; }
    ~Scoped() { flag_ = false; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    bool& flag_;
};

}  // namespace pellion::lists::panes
