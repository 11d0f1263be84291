// The plug-in's way to the help viewer, and the application's help file that
// the shown page sets. Tests replace the viewer with a recorder.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace pellion {

enum class HelpCommand {
    DisplayTopic = 0x0000,
    HelpContext = 0x000F,
};

struct HelpRequest {
    std::string helpFile;
    HelpCommand command = HelpCommand::DisplayTopic;
    int context = 0;
};

// Answers whether a help window was opened.
using HelpViewer = std::function<bool(QWidget* owner, const HelpRequest& request)>;

// Replaces the viewer; an empty one brings back the default.
void setHelpViewer(HelpViewer viewer);
bool openHelp(QWidget* owner, const HelpRequest& request);

// The help file of the page shown, as the application's help file.
const std::string& applicationHelpFile();
void setApplicationHelpFile(std::string helpFile);

}  // namespace pellion
