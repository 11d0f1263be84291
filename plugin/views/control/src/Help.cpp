/*
 * Keeps one help file name for the whole program and opens that file at a numbered context.
 */
#include "control/Help.h"

#include "platform/htmlhelp.h"

namespace pellion {
namespace {

std::string& helpFile() {
    static std::string file;
    return file;
}

}  // namespace

const std::string& applicationHelpFile() { return helpFile(); }
void setApplicationHelpFile(std::string file) { helpFile() = std::move(file); }

void showHelpContext(QWidget*, int context) {
    const std::string& file = applicationHelpFile();
    // A null window handle means the context could not be shown; the file's default topic opens
    // instead.
    if (!HtmlHelpA(nullptr, file.c_str(), HH_HELP_CONTEXT, static_cast<std::uintptr_t>(context)))
        HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TOPIC, 0);
}

}  // namespace pellion
