// The help viewer: opens a help file (an HTML page) at a topic in a help
// window of the program's own, whose links lead from page to page. It never
// needs a web browser. A help context n of "dir/name.html" is the page
// "dir/name-n.html"; a context without its page opens no window, so the
// caller falls back to the file's default topic. Tests replace the viewer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

class QTextBrowser;

inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_DISPLAY_TOC = 0x0001;
inline constexpr UINT HH_HELP_CONTEXT = 0x000F;

// Answers a non-null window when a page was opened.
HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, std::uintptr_t data);

namespace platform {

struct HelpRequest {
    std::string file;
    UINT command = 0;
    std::uintptr_t data = 0;
};

// While one lives, requests are recorded instead of opening pages; the
// answer says whether a window resulted (by default: every page opens).
class HtmlHelpCapture {
public:
    explicit HtmlHelpCapture(std::function<bool(const HelpRequest&)> opens = {});
    ~HtmlHelpCapture();
    HtmlHelpCapture(const HtmlHelpCapture&) = delete;
    HtmlHelpCapture& operator=(const HtmlHelpCapture&) = delete;
    std::vector<HelpRequest> requests() const;
};

// The page a request opens, empty when there is none.
std::string helpPageFor(const HelpRequest& request);

// The page view of the help window while it is open, else null.
QTextBrowser* helpBrowser();

}  // namespace platform
