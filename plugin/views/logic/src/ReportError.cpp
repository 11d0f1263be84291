#include "pellion/ReportError.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/debug.h"
#include "platform/modal.h"
#include "views/RuntimeError.h"

namespace pellion {

namespace {

const std::string kCrLf = "\r\n";

std::string& reportText() {
    static std::string text;  // user-interface thread only
    return text;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The error dialog: the newest error's description, and the whole report
// behind a button that folds it out.
class frmError final : public QDialog {
public:
    frmError(const std::string& report, const std::string& description) {
        setWindowTitle(QStringLiteral("Pellion.ocx"));
        auto* layout = new QVBoxLayout(this);
        lblDesc = new QLabel(QString::fromStdString(description), this);
        lblDesc->setWordWrap(true);
        Text = new QPlainTextEdit(QString::fromStdString(report), this);
        Text->setReadOnly(true);
        Text->setLineWrapMode(QPlainTextEdit::NoWrap);
        Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        Text->hide();
        Continue = new QPushButton(QStringLiteral("...Ok"), this);
        Command1 = new QPushButton(QStringLiteral("..."), this);
        layout->addWidget(lblDesc);
        layout->addWidget(Text);
        layout->addWidget(Command1);
        layout->addWidget(Continue);
        connect(Continue, &QPushButton::clicked, this, &QDialog::accept);
        connect(Command1, &QPushButton::clicked, this, [this] { toggle(); });
        resize(width(), pixels(kFoldedTwips));
    }

    QLabel* lblDesc;
    QPlainTextEdit* Text;
    QPushButton* Continue;
    QPushButton* Command1;
    bool mblnExpanded = false;

private:
    static constexpr int kExpandedTwips = 7185;
    static constexpr int kFoldedTwips = 1785;
    int pixels(int twips) const { return twips * logicalDpiY() / 1440; }
    void toggle() {
        mblnExpanded = !mblnExpanded;
        Text->setVisible(mblnExpanded);
        resize(width(), pixels(mblnExpanded ? kExpandedTwips : kFoldedTwips));
    }
};

void showReport(const std::string& report, const std::string& description) {
    // Without a window system there is nobody to show it to; the debugger
    // line still says it.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    frmError dialog(report, description);
    platform::execModal(dialog);
}

}  // namespace

void ReportError(const std::string& objectName, const std::string& procedureName, LONG line,
                 const std::string& extraText, ShowReport show) {
    const views::RuntimeError error = views::currentError();
    const std::string linePart = line != 0 ? " [line:" + std::to_string(line) + "]" : std::string();
    const std::string extraPart = extraText.empty() ? std::string() : extraText + kCrLf;
    const std::string message = objectName + ":" + procedureName + linePart + extraPart + kCrLf + "in " +
                                error.source() + kCrLf + error.description();
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(error.number()));
    reportText() += "ERROR:" + std::to_string(error.number()) + "[0x" + hex + "] " + kCrLf + message + kCrLf;
    if (show == ShowReport::Yes) {
        const std::string report = reportText();
        showReport(report, error.description());
        reportText().clear();
    }
    OutputDebugStringA(("Pellion.ocx ERROR:" + replaceAll(message, kCrLf, "\\")).c_str());
}

const std::string& lastErrors() { return reportText(); }

}  // namespace pellion
