// What the files of the pane logic share at the widget edge: the object
// name its reports carry, the role that holds a row's list key, the text
// conversion from Qt to the server's UTF-16 and the debug trace.
#pragma once

#include <QString>
#include <QtGlobal>

#include <string>

#include "common/QtText.h"
#include "platform/debug.h"
#include "platform/scope_exit.h"

namespace pellion::lists::panes {

inline constexpr const char* kObject = "DLVLogic";
inline constexpr int kKeyRole = Qt::UserRole + 1;

using views::toQString;
inline std::u16string u(const QString& text) { return text.toStdU16String(); }

inline void trace(const std::string& line) { ::OutputDebugStringA(line.c_str()); }

}  // namespace pellion::lists::panes
