#include "platform/htmlhelp.h"

#include <QDesktopServices>
#include <QUrl>
#include <filesystem>
#include <mutex>

namespace platform {
namespace {

struct Captures {
    std::mutex mutex;
    int active = 0;
    std::function<bool(const HelpRequest&)> opens;
    std::vector<HelpRequest> requests;
};

Captures& captures() {
    static Captures* state = new Captures;
    return *state;
}

// Any non-null handle: the browser's window is not ours to name.
HWND openedWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1)); }

}  // namespace

std::string helpPageFor(const HelpRequest& request) {
    namespace fs = std::filesystem;
    if (request.file.empty()) return {};
    fs::path page = request.file;
    if (request.command == HH_HELP_CONTEXT) {
        page = page.parent_path() / (page.stem().string() + "-" + std::to_string(request.data) +
                                     page.extension().string());
    }
    std::error_code ignored;
    return fs::is_regular_file(page, ignored) ? page.string() : std::string();
}

HtmlHelpCapture::HtmlHelpCapture(std::function<bool(const HelpRequest&)> opens) {
    auto& state = captures();
    std::lock_guard lock(state.mutex);
    ++state.active;
    state.opens = std::move(opens);
    state.requests.clear();
}

HtmlHelpCapture::~HtmlHelpCapture() {
    auto& state = captures();
    std::lock_guard lock(state.mutex);
    --state.active;
    state.opens = nullptr;
}

std::vector<HelpRequest> HtmlHelpCapture::requests() const {
    auto& state = captures();
    std::lock_guard lock(state.mutex);
    return state.requests;
}

}  // namespace platform

HWND HtmlHelpA(HWND, LPCSTR file, UINT command, std::uintptr_t data) {
    using namespace platform;
    const HelpRequest request{file ? file : "", command, data};
    auto& state = captures();
    {
        std::lock_guard lock(state.mutex);
        if (state.active > 0) {
            state.requests.push_back(request);
            const bool opened = state.opens ? state.opens(request) : true;
            return opened ? openedWindow() : nullptr;
        }
    }
    const std::string page = helpPageFor(request);
    if (page.empty()) return nullptr;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page))) ? openedWindow() : nullptr;
}
