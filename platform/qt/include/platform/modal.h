// The one seam through which every modal dialog and message box of the
// user-interface programs is shown, so that tests answer them.
//
// Without a ModalCapture the dialog runs its own loop, unless the variable
// NORVANE_UNANSWERED_MODAL says otherwise: "abort" (the shared test main
// sets it) ends the process with the dialog's title on stderr, so that a
// test that leaves a modal open fails instead of hanging; "answer" writes
// the title and text to the debug output and answers Rejected at once, for
// tests that start a real program.
#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QString>

namespace platform {

// Before a dialog shows, its title reads as a title (no menu accelerator,
// no trailing "..."), an empty one is the application's title, and the
// dialog is at least as wide as its title needs. After it closes, the window
// that was active before it gets the focus back.
int execModal(QDialog& dialog);

// A dialog without buttons that hides itself when its work is done asks the
// user nothing. Marked so, it runs its own loop where an unanswered modal
// would otherwise end the process or be answered at once; a ModalCapture
// still sees it and is handed it first.
void markRunsItself(QDialog& dialog);
bool runsItself(const QDialog& dialog);

// The title of a dialog or message box whose own title is empty; until a
// program sets it, Qt's application display name.
void setApplicationTitle(const QString& title);
QString applicationTitle();

// A menu text as a title: "&About..." reads "About", "&&" stays one "&".
QString plainTitle(const QString& text);

// What a test saw of one modal: its title and, for a message box, its text.
struct ModalSeen {
    QString title;
    QString text;
};

// While one lives, every modal on any thread's execModal is handed to the
// answer instead of being shown (the answer may fill fields or click
// buttons); its result is the dialog's result. Without an answer: Rejected.
class ModalCapture {
public:
    explicit ModalCapture(std::function<int(QDialog&)> answer = {});
    ~ModalCapture();
    ModalCapture(const ModalCapture&) = delete;
    ModalCapture& operator=(const ModalCapture&) = delete;
    std::vector<ModalSeen> seen() const;
};

}  // namespace platform
