// Message boxes that never block a worker thread.
//
// On a thread that has a presenter (the GUI thread of a Qt program, see the
// Qt glue) the box is shown modally. On any other thread the text goes to
// the debug output and, when a GUI thread runs, is handed to it to show
// later; the call returns IDOK at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace platform {

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    UINT type = 0;
};

// Shows a box modally on the calling (GUI) thread and answers the button.
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// The GUI thread installs its presenter; boxes from workers are posted to it.
void setGuiMessageBoxPresenter(MessageBoxPresenter presenter);
void clearGuiMessageBoxPresenter();

// Tests: every box, from any thread, is handed here instead of being shown;
// the answer is what the handler returns.
class MessageBoxCapture {
public:
    explicit MessageBoxCapture(std::function<int(const MessageBoxRequest&)> answer = {});
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;
    std::vector<MessageBoxRequest> boxes() const;
};

}  // namespace platform
