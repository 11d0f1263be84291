#include "control/LongOperationDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "control/SharedModules.h"
#include "logic/LocalisationProvider.h"
#include "platform/modal.h"

namespace pellion::lists {
namespace {

// Hides the dialog when the worker's scope is left, by return or by throw,
// so that its modal loop always ends.
class HideOnExit {
public:
    explicit HideOnExit(QDialog& dialog) : dialog_(dialog) {}
    ~HideOnExit() {
        QCoreApplication::processEvents();
        dialog_.done(QDialog::Accepted);
    }
    HideOnExit(const HideOnExit&) = delete;
    HideOnExit& operator=(const HideOnExit&) = delete;

private:
    QDialog& dialog_;
};

}  // namespace

LongOperationDialog::LongOperationDialog(std::string objectName, QWidget* owner)
    : QDialog(owner), objectName_(std::move(objectName)) {
    setProperty("Tag", "Directory_UI_LongOperationCaption");
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    platform::markRunsItself(*this);
    ProgressLabel = new QLabel(this);
    ProgressLabel->setObjectName("ProgressLabel");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProgressLabel);
}

LongOperationDialog::~LongOperationDialog() = default;

void LongOperationDialog::load(std::shared_ptr<LocalisationProvider> provider) {
    provider_ = std::move(provider);
    if (provider_) {
        provider_->SetDialogCaptions(*this);
        setWindowTitle(QString::fromStdU16String(provider_->GetCaptionFor("Directory_UI_LongOperationCaption")));
    }
}

void LongOperationDialog::SetCommandLabel(const std::u16string& text) {
    ProgressLabel->setText(QString::fromStdU16String(text));
}

int LongOperationDialog::showModal() {
    const int answer = platform::execModal(*this);
    // A test's answer that knows nothing of this dialog returned without
    // running its loop; the work must still be done, and there is nothing
    // the dialog could have been answered.
    if (!started_) return exec();
    return answer;
}

void LongOperationDialog::Form_Activate() {
    if (started_) return;
    started_ = true;
    guarded(objectName_, "Run", [this] {
        HideOnExit hide(*this);
        QCoreApplication::processEvents();
        Run();
    });
    finished_ = true;
}

void LongOperationDialog::activateLater() {
    // Queued, so that the work runs inside the modal loop that exec starts,
    // and the hide at its end ends that loop.
    if (started_) return;
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void LongOperationDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateLater();
}

void LongOperationDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) activateLater();
}

void LongOperationDialog::reject() {
    if (finished_) QDialog::reject();
}

void LongOperationDialog::closeEvent(QCloseEvent* event) {
    if (finished_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

}  // namespace pellion::lists
