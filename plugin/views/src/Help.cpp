#include "Help.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace pellion {
namespace {

// Without a help viewer of the host the help file opens in the desktop's
// browser at its start; a context cannot be shown there.
bool openInDesktop(QWidget*, const HelpRequest& request) {
    if (request.helpFile.empty()) return false;
    const QFileInfo file(QString::fromStdString(request.helpFile));
    if (!file.exists()) return false;
    if (request.command == HelpCommand::HelpContext) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

HelpViewer& viewer() {
    static HelpViewer current = openInDesktop;
    return current;
}

std::string& helpFile() {
    static std::string file;
    return file;
}

}  // namespace

void setHelpViewer(HelpViewer replacement) { viewer() = replacement ? std::move(replacement) : openInDesktop; }

bool openHelp(QWidget* owner, const HelpRequest& request) { return viewer()(owner, request); }

const std::string& applicationHelpFile() { return helpFile(); }
void setApplicationHelpFile(std::string file) { helpFile() = std::move(file); }

}  // namespace pellion
