// The application's help file: the help file of the page shown, which the
// plug-in's forms open with the help viewer (platform/htmlhelp.h).
#pragma once

#include <string>

class QWidget;

namespace pellion {

const std::string& applicationHelpFile();
void setApplicationHelpFile(std::string helpFile);

// Opens the application's help file at a context; when the context has no
// page, at the file's default topic.
void showHelpContext(QWidget* owner, int context);

}  // namespace pellion
