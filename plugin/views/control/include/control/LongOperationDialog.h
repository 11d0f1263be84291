// The shape of every button-less dialog of the plug-in that runs work the
// user must not interrupt: a title, one line of text, and a worker that runs
// once, at the first showing, and hides the dialog however it ends.
//
// The worker runs inside the dialog's own modal loop, so a nested message
// box or dialog that closes activates this one again; the started flag
// keeps such an activation from running the work a second time.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

class QLabel;

namespace pellion {
class LocalisationProvider;
}

namespace pellion::lists {

class LongOperationDialog : public QDialog {
public:
    // objectName: the name failures of the worker are reported under.
    LongOperationDialog(std::string objectName, QWidget* owner = nullptr);
    ~LongOperationDialog() override;

    // Stores the provider and applies its captions (the dialog's title key).
    void load(std::shared_ptr<LocalisationProvider> provider);
    void SetCommandLabel(const std::u16string& text);
    // Shows the dialog modally through the plug-in's modal seam; returns
    // when the worker has hidden it.
    int showModal();
    // Runs the worker unless it has run already.
    void Form_Activate();
    bool started() const { return started_; }

    QLabel* ProgressLabel = nullptr;

protected:
    // The work; it may throw: the dialog is hidden first, then the failure is
    // reported under the dialog's name and "Run".
    virtual void Run() = 0;
    std::shared_ptr<LocalisationProvider> localisation() const { return provider_; }

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The user cannot end the work: Escape and the window's close do nothing.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void activateLater();

    std::string objectName_;
    std::shared_ptr<LocalisationProvider> provider_;
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace pellion::lists
