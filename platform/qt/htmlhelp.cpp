/*
 * Answers help requests by showing a local HTML page in a single Qt window, or by recording them
 * while a capture lives. HtmlHelpA packs its arguments into a HelpRequest and looks at the shared
 * capture state first; only with no capture active does helpPageFor turn the request into an
 * existing file, which the one HelpWindow then loads. The capture state is guarded by its mutex,
 * while the window pointer has no lock and relies on HtmlHelpA creating the window on the GUI
 * thread.
 */
#include "platform/htmlhelp.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <mutex>

namespace platform {
namespace {

// The mutex guards the other three fields; a count above zero in active diverts requests from the
// window to the list.
struct Captures {
    std::mutex mutex;
    int active = 0;
    std::function<bool(const HelpRequest&)> opens;
    std::vector<HelpRequest> requests;
};

Captures& captures() {
    // Allocated once and never deleted, so a capture that ends during static destruction still
    // finds a live mutex.
    static Captures* state = new Captures;
    return *state;
}

// One window for the whole program, as the platform's help viewer kept: a
// second request shows its page in the window already open.
class HelpWindow final : public QWidget {
public:
    HelpWindow() {
        setObjectName("HelpWindow");
        setAttribute(Qt::WA_DeleteOnClose);
        browser_ = new QTextBrowser(this);
        browser_->setObjectName("HelpBrowser");
        browser_->setOpenLinks(true);
        // A link out of the help files has nowhere to go without a browser;
        // the page stays where it is.
        browser_->setOpenExternalLinks(false);
        auto* back = new QPushButton(QStringLiteral("Back"), this);
        auto* forward = new QPushButton(QStringLiteral("Forward"), this);
        auto* home = new QPushButton(QStringLiteral("First page"), this);
        back->setEnabled(false);
        forward->setEnabled(false);
        connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
        connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
        connect(home, &QPushButton::clicked, browser_, &QTextBrowser::home);
        connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
        connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
        connect(browser_, &QTextBrowser::sourceChanged, this, [this] { setWindowTitle(pageTitle()); });
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(back);
        buttons->addWidget(forward);
        buttons->addWidget(home);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(buttons);
        layout->addWidget(browser_);
        resize(640, 520);
    }

    QTextBrowser* browser() const { return browser_; }

    void open(const std::string& page) {
        browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(page)));
        setWindowTitle(pageTitle());
        show();
        raise();
        activateWindow();
    }

private:
    QString pageTitle() const {
        const QString title = browser_->documentTitle();
        return title.isEmpty() ? QStringLiteral("Help") : title;
    }

    QTextBrowser* browser_ = nullptr;
};

// The QPointer turns null by itself when the closed window is deleted, which is how the next
// request knows to build a new one.
QPointer<HelpWindow>& helpWindow() {
    static QPointer<HelpWindow> window;
    return window;
}

// Any non-null handle: callers only ask whether a window resulted.
HWND openedWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1)); }

}  // namespace

// Only HH_HELP_CONTEXT uses data: file "help/setup.html" with data 12 splits into stem "setup" and
// extension ".html" and gives "help/setup-12.html".
std::string helpPageFor(const HelpRequest& request) {
    namespace fs = std::filesystem;
    if (request.file.empty()) return {};
    fs::path page = request.file;
    if (request.command == HH_HELP_CONTEXT) {
        page = page.parent_path() / (page.stem().string() + "-" + std::to_string(request.data) +
                                     page.extension().string());
    }
    // With an error_code the check does not throw; a folder, a missing file and a failed lookup
    // all give the empty string.
    std::error_code ignored;
    return fs::is_regular_file(page, ignored) ? page.string() : std::string();
}

QTextBrowser* helpBrowser() {
    const auto& window = helpWindow();
    return window ? window->browser() : nullptr;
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
    // The copy is made under the lock, so the caller can walk it while other threads add requests.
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
            // opens runs with the mutex held, and std::mutex is not recursive, so the function
            // must not call requests() or HtmlHelpA itself. An empty function counts as a page
            // opened.
            const bool opened = state.opens ? state.opens(request) : true;
            return opened ? openedWindow() : nullptr;
        }
    }
    const std::string page = helpPageFor(request);
    // A window needs the program's GUI thread.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast gives null without an application or with one that is no QApplication, so app is
    // tested before app->thread() is read.
    if (page.empty() || !app || QThread::currentThread() != app->thread()) return nullptr;
    auto& window = helpWindow();
    if (!window) window = new HelpWindow;
    window->open(page);
    return openedWindow();
}
