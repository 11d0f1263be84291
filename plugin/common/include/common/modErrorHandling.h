// Report and go on: a handler of the plug-in writes the error it caught to
// the debugger output, adds it to the running report and shows the report
// in the error dialog; the procedure then returns normally.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "common/RuntimeError.h"

namespace views {

enum class ShowReport { No, Yes };

// line: the failing source line, or 0; extra: more to say, or empty.
void ReportError(const RuntimeError& error, const std::string& objectName, const std::string& procedureName,
                 std::int32_t line, const std::string& extra, ShowReport show = ShowReport::Yes);

// The errors reported since the dialog was last shown.
const std::string& lastErrors();

// frmError: the error's description, and the report behind the "..." button.
class ErrorDialog : public QDialog {
public:
    ErrorDialog(const std::string& description, const std::string& report);
    QLabel* lblDesc = nullptr;
    QPlainTextEdit* Text = nullptr;
    QPushButton* Continue = nullptr;
    QPushButton* Command1 = nullptr;
    bool expanded() const { return expanded_; }

private:
    void toggle();
    bool expanded_ = false;
};

}  // namespace views
