#include "platform/modal.h"

#include <QMessageBox>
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

Captures& captures() {
    static Captures* state = new Captures;
    return *state;
}

ModalSeen describe(const QDialog& dialog) {
    ModalSeen seen{dialog.windowTitle(), {}};
    if (auto* box = qobject_cast<const QMessageBox*>(&dialog)) seen.text = box->text();
    return seen;
}

}  // namespace

int execModal(QDialog& dialog) {
    auto& state = captures();
    std::function<int(QDialog&)> answer;
    {
        std::lock_guard lock(state.mutex);
        if (state.active > 0) {
            state.seen.push_back(describe(dialog));
            answer = state.answer;
            if (!answer) return QDialog::Rejected;
        }
    }
    if (answer) return answer(dialog);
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
    return dialog.exec();
}

ModalCapture::ModalCapture(std::function<int(QDialog&)> answer) {
    auto& state = captures();
    std::lock_guard lock(state.mutex);
    ++state.active;
    state.answer = std::move(answer);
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
    return state.seen;
}

}  // namespace platform
