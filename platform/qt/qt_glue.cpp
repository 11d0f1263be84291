/*
 * Ties the layer's message queue, its waits and its message boxes to Qt. A notifier on the
 * thread's wake descriptor dispatches posted messages from whichever Qt loop is running, and the
 * sleeper does the reverse by running Qt's events while the layer waits. Message boxes go through
 * execModal, so captures and the unanswered policy apply to them too. The hooks are global and are
 * taken out when the application object is destroyed.
 */
#include "platform/qt_glue.h"

#include <poll.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/messages.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/pump.h"

namespace platform {
namespace {

void dispatchPosted() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A timeout of zero makes this a plain check that doesn't block.
    return ::poll(&p, 1, 0) > 0;
}

// Sleeps inside Qt: processes Qt's events (our notifier among them) until the
// wake descriptor is readable or the time is up.
void sleepInQt(int wakeFd, int timeoutMs) {
    if (readable(wakeFd)) return;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // A zero timeout asks for a poll, so pending events are handled without waiting for new ones.
    if (timeoutMs == 0 || !dispatcher) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    QSocketNotifier wake(wakeFd, QSocketNotifier::Read);
    bool woken = false;
    QObject::connect(&wake, &QSocketNotifier::activated, [&] {
        woken = true;
        // The descriptor stays readable until it is drained, so an enabled notifier would keep
        // firing.
        wake.setEnabled(false);  // the waiter drains the descriptor itself
    });
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, [&] { timedOut = true; });
    // A negative timeout means no time limit: the timer is not started.
    if (timeoutMs > 0) timer.start(timeoutMs);
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    (void)woken;
    (void)timedOut;
}

int showBox(const MessageBoxRequest& request) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The type packs two choices: this mask takes the icon and 0x0F below takes the buttons, so
    // MB_YESNO | MB_ICONQUESTION gives a question icon with Yes and No.
    switch (request.type & 0xF0) {
        case MB_ICONERROR: icon = QMessageBox::Critical; break;
        case MB_ICONQUESTION: icon = QMessageBox::Question; break;
        case MB_ICONWARNING: icon = QMessageBox::Warning; break;
        case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
        default: break;
    }
    QMessageBox box(icon, QString::fromUtf8(request.caption), QString::fromUtf8(request.text));
    switch (request.type & 0x0F) {
        case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // The box is a modal like any other: tests answer it through the seam.
    // A box closed without a button answers its escape choice.
    int answer = execModal(box);
    if (answer == QDialog::Rejected) {
        switch (request.type & 0x0F) {
            case MB_OKCANCEL: answer = QMessageBox::Cancel; break;
            case MB_YESNO: answer = QMessageBox::No; break;
            default: answer = QMessageBox::Ok; break;
        }
    }
    switch (answer) {
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        // Also covers QDialog::Accepted, which a capture may return for a box: it counts as OK.
        default: return IDOK;
    }
}

}  // namespace

void installQtGlue() {
    auto* app = QCoreApplication::instance();
    // Owned by the application object, so the notifier goes when it does.
    auto* notifier = new QSocketNotifier(threadWakeDescriptor(), QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { dispatchPosted(); });
    setThreadSleeper(sleepInQt);
    // Message boxes are widgets and need a QApplication; with a plain core application the
    // presenter is left alone.
    if (qobject_cast<QApplication*>(app)) setGuiMessageBoxPresenter(showBox);
    QObject::connect(app, &QObject::destroyed, [] {
        clearThreadSleeper();
        clearGuiMessageBoxPresenter();
    });
}

}  // namespace platform
