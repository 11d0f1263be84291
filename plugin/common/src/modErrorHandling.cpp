// The plug-in's error reports and its error dialog.
#include "common/modErrorHandling.h"

#include <QApplication>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/debug.h"
#include "platform/modal.h"

namespace views {
namespace {

const std::string kCrLf = "\r\n";
constexpr int kTwipsPerPixel = 15;
// Heights are given in twips and divided into pixels: 7185 / 15 is 479 expanded, 1785 / 15 is 119
// collapsed.
constexpr int kExpandedHeight = 7185 / kTwipsPerPixel;
constexpr int kCollapsedHeight = 1785 / kTwipsPerPixel;

// Grows with each reported error until a dialog has shown it. lastErrors hands out a reference to
// this same text, so a caller that needs it later must copy it.
std::string& report() {
    static std::string text;
    return text;
}

// No leading zeros, and negative numbers by their bits: 13 gives D, -1 gives FFFFFFFF.
std::string hexOf(std::int32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(number));
    return text;
}

std::string withoutLineBreaks(std::string text) {
    // The two characters of a line break shrink to one backslash, so the search resumes one place
    // on.
    for (auto at = text.find(kCrLf); at != std::string::npos; at = text.find(kCrLf, at + 1)) text.replace(at, 2, "\\");
    return text;
}

}  // namespace

const std::string& lastErrors() { return report(); }

void ReportError(const RuntimeError& error, const std::string& objectName, const std::string& procedureName,
                 std::int32_t line, const std::string& extra, ShowReport show) {
    const std::string linePart = line != 0 ? " [line:" + std::to_string(line) + "]" : "";
    const std::string extraPart = extra.empty() ? "" : extra + kCrLf;
    const std::string message = objectName + ":" + procedureName + linePart + extraPart + kCrLf + "in " +
                                error.source() + kCrLf + error.description();
    // Error 13 opens its entry with "ERROR:13[0xD] ". The entry is added whether or not a dialog
    // follows, so silent errors appear in the next one.
    report() += "ERROR:" + std::to_string(error.number()) + "[0x" + hexOf(error.number()) + "] " + kCrLf + message +
                kCrLf;
    // Without a window system there is nobody to show it to; the debugger
    // line still says it.
    if (show == ShowReport::Yes && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The dialog copies the report into its text box, entries from earlier silent errors
        // included; the report is emptied only after the dialog has closed.
        ErrorDialog dialog(error.description(), report());
        platform::execModal(dialog);
        report().clear();
    }
    // Holds this error alone, not the running report, and is written after any dialog has closed.
    OutputDebugStringA(("Pellion.ocx ERROR:" + withoutLineBreaks(message) + "\n").c_str());
}

// Starts collapsed, with the report hidden and only the description showing. The widgets are
// children of the dialog, which deletes them, so the public pointers are valid only as long as it
// lives.
ErrorDialog::ErrorDialog(const std::string& description, const std::string& reportText) {
    setObjectName("frmError");
    setWindowTitle("Pellion.ocx");
    lblDesc = new QLabel(QString::fromStdString(description), this);
    lblDesc->setObjectName("lblDesc");
    lblDesc->setWordWrap(true);
    Text = new QPlainTextEdit(QString::fromStdString(reportText), this);
    Text->setObjectName("Text");
    Text->setReadOnly(true);
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text->hide();
    Continue = new QPushButton("...Ok", this);
    Continue->setObjectName("Continue");
    Command1 = new QPushButton("...", this);
    Command1->setObjectName("Command1");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDesc);
    // The stretch of 1 gives the report the height gained when the dialog expands.
    layout->addWidget(Text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addStretch();
    buttons->addWidget(Continue);
    layout->addLayout(buttons);
    resize(480, kCollapsedHeight);
    // accept ends the modal run, upon which ReportError goes on.
    connect(Continue, &QPushButton::clicked, this, &QDialog::accept);
    connect(Command1, &QPushButton::clicked, this, [this] { toggle(); });
}

// Visibility and height change together with the flag; the width stays as the user set it.
void ErrorDialog::toggle() {
    expanded_ = !expanded_;
    Text->setVisible(expanded_);
    resize(width(), expanded_ ? kExpandedHeight : kCollapsedHeight);
}

}  // namespace views
