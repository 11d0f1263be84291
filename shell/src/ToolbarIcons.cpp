#include "ToolbarIcons.h"

#include <QStringList>
#include <map>

namespace kalmora {

QIcon toolbarIcon(const std::string& imageKey) {
    static const std::map<std::string, const char*> names = {
        {"edit_cut", "edit-cut"},
        {"edit_copy", "edit-copy"},
        {"edit_paste", "edit-paste"},
        {"edit_deleteselection", "edit-delete"},
        {"edit_undelete", "edit-undo"},
        {"help_contents", "help-contents"},
        {"view_preview", "document-print-preview"},
        {"view_views", "view-restore"},
        {"file_print", "document-print"},
        {"file_distributors", "system-users"},
        {"file_distributors2", "contact-new"},
        {"options_send", "mail-send"},
        {"options_receive", "mail-send-receive"},
        {"tools_clean", "edit-clear"},
    };
    const auto found = names.find(imageKey);
    return QIcon::fromTheme(QString::fromLatin1(found != names.end() ? found->second : imageKey.c_str()));
}

void useIconTheme() {
    // Platforms without a desktop theme (offscreen, a bare X server) look
    // nowhere but in the resources: add the system's icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    const QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(':', Qt::SkipEmptyParts))
        if (!paths.contains(dir + "/icons")) paths << dir + "/icons";
    QIcon::setThemeSearchPaths(paths);
    // The desktop's own theme wins; Adwaita (installed with the program)
    // serves where the desktop names none or lacks an icon.
    QIcon::setFallbackThemeName("Adwaita");
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
}

}  // namespace kalmora
