/*
 * Shows modal dialogs, or has a test or the environment answer them in place of a user. execModal
 * first tidies the title and width, then picks one route: a live capture, the dialog's own loop
 * when it is marked as running itself, the policy variable, and last the normal loop. Captures
 * share one mutex-guarded state for the whole process, so modals raised deep inside other code
 * reach the test's answer without being passed anything. Titles are prepared before a route is
 * chosen, so recordings, log lines and real windows show the same text.
 */
#include "platform/modal.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/debug.h"

namespace platform {
namespace {

struct Captures {
    std::mutex mutex;
    int active = 0;
    std::function<int(QDialog&)> answer;
    std::vector<ModalSeen> seen;
};

// The state is allocated once and never deleted, so it can still be used while other static
// objects are destroyed at exit.
Captures& captures() {
    static Captures* state = new Captures;
    return *state;
}

QString& titleSlot() {
    static QString* title = new QString;
    return *title;
}

// Room for what the window manager draws beside the title: the icon, the
// close, minimise and maximise buttons and the frame.
constexpr int kTitleBarDecoration = 140;

// The title is drawn in the window manager's font, often bold: measured
// so, it is not cut at the first show.
int titleWidth(const QDialog& dialog) {
    QFont font = dialog.font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(dialog.windowTitle()) + kTitleBarDecoration;
}

// A message box fixes its own size when it shows, allowing its title less
// room than a window manager takes: a row as wide as the title needs keeps
// it from that.
void fitTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    // The added row lies inside the margins, so they come off its width: a title needing 300
    // pixels with margins of 11 on both sides gives a spacer of 278.
    const QMargins margins = grid->contentsMargins();
    const int needed = titleWidth(box) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

void fitTitle(QDialog& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) return fitTitle(*box);
    // Polishing applies the style's font first; measured earlier, the title could come out too
    // narrow.
    dialog.ensurePolished();
    // A size the caller set explicitly is kept as the starting point and is only ever widened
    // below.
    if (!dialog.testAttribute(Qt::WA_Resized)) dialog.adjustSize();
    const int needed = titleWidth(dialog);
    if (dialog.width() >= needed) return;
    // A dialog of fixed size would clamp the resize to its maximum, so the maximum is raised
    // first.
    if (dialog.maximumWidth() < needed) dialog.setMaximumWidth(needed);
    dialog.resize(needed, dialog.height());
}

// The title has to be final before fitTitle measures it. A title of just "&" becomes empty here
// and so takes the application's title.
void prepare(QDialog& dialog) {
    QString title = plainTitle(dialog.windowTitle());
    if (title.isEmpty()) title = applicationTitle();
    dialog.setWindowTitle(title);
    fitTitle(dialog);
}

// The window a modal came from: the one active when it opened (an outer
// dialog, when modals nest), else its owner's window.
QPointer<QWidget> originOf(const QDialog& dialog) {
    if (QWidget* active = QApplication::activeWindow()) return active;
    if (QWidget* owner = dialog.parentWidget()) return owner->window();
    return nullptr;
}

int execAndReturnFocus(QDialog& dialog) {
    // Taken before exec, since the dialog itself becomes the active window afterwards. The
    // QPointer turns null if that window is deleted while the loop runs.
    const QPointer<QWidget> origin = originOf(dialog);
    const int result = dialog.exec();
    if (origin && origin != &dialog && origin->isVisible()) {
        origin->raise();
        origin->activateWindow();
    }
    return result;
}

ModalSeen describe(const QDialog& dialog) {
    ModalSeen seen{dialog.windowTitle(), {}};
    if (auto* box = qobject_cast<const QMessageBox*>(&dialog)) seen.text = box->text();
    return seen;
}

constexpr const char* kRunsItself = "norvaneRunsItself";

}  // namespace

void markRunsItself(QDialog& dialog) { dialog.setProperty(kRunsItself, true); }

// A dialog that was never marked has no such property; the invalid value reads as false.
bool runsItself(const QDialog& dialog) { return dialog.property(kRunsItself).toBool(); }

void setApplicationTitle(const QString& title) { titleSlot() = title; }

QString applicationTitle() {
    const QString& title = titleSlot();
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

// An ampersand is dropped and the character after it kept, while a pair gives one: in "Save &&
// close" the first adds "&" and the second is skipped. A lone one at the end just disappears.
QString plainTitle(const QString& text) {
    QString title;
    title.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') title += u'&';
            ++i;
            if (i < text.size() && text[i] != u'&') title += text[i];
            continue;
        }
        title += text[i];
    }
    // Trimmed before the ellipsis check so that trailing blanks don't hide it, and again
    // afterwards: "Wait ..." becomes "Wait " and then "Wait".
    title = title.trimmed();
    for (const QString& ellipsis : {QStringLiteral("..."), QStringLiteral("\u2026")}) {
        if (title.endsWith(ellipsis)) title.chop(ellipsis.size());
    }
    return title.trimmed();
}

int execModal(QDialog& dialog) {
    prepare(dialog);
    auto& state = captures();
    std::function<int(QDialog&)> answer;
    {
        std::lock_guard lock(state.mutex);
        if (state.active > 0) {
            state.seen.push_back(describe(dialog));
            // The answer is copied and called after the lock is released, because it may open
            // another modal, which takes the same mutex again.
            answer = state.answer;
            if (!answer) return QDialog::Rejected;
        }
    }
    if (answer) return answer(dialog);
    if (runsItself(dialog)) return execAndReturnFocus(dialog);
    // Read at each call, so a test can change the policy between two modals. Unset and empty both
    // mean the dialog runs normally.
    const char* policy = std::getenv("NORVANE_UNANSWERED_MODAL");
    const std::string mode = policy ? policy : "";
    if (mode == "abort") {
        std::fprintf(stderr, "A modal dialog was left unanswered: \"%s\"\n", dialog.windowTitle().toUtf8().constData());
        std::abort();
    }
    if (mode == "answer") {
        const auto seen = describe(dialog);
        OutputDebugStringA(("[MODAL] " + seen.title.toStdString() + ": " + seen.text.toStdString() + "\n").c_str());
        return QDialog::Rejected;
    }
    return execAndReturnFocus(dialog);
}

ModalCapture::ModalCapture(std::function<int(QDialog&)> answer) {
    auto& state = captures();
    std::lock_guard lock(state.mutex);
    ++state.active;
    state.answer = std::move(answer);
    // The list starts empty, so a capture doesn't report what an earlier one saw.
    state.seen.clear();
}

ModalCapture::~ModalCapture() {
    auto& state = captures();
    std::lock_guard lock(state.mutex);
    --state.active;
    state.answer = nullptr;
}

std::vector<ModalSeen> ModalCapture::seen() const {
    auto& state = captures();
    std::lock_guard lock(state.mutex);
    // Returns a copy made under the lock, which the caller can read while further modals are
    // recorded.
    return state.seen;
}

}  // namespace platform
