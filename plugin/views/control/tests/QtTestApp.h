// The one QApplication of a test program (offscreen, from the shared test
// main's sandbox) with a translation file of the tests' own, and
// screenshots kept as build artefacts.
#pragma once

#include <QString>

#include <chrono>

class QDialog;
class QWidget;

namespace pellion::test {

// The texts of the test programs' translation file, which the environment
// installs where the machine settings point before any test runs.
inline constexpr const char* PhonesCaption = "WLAN phones <&\"XVK\">";

// Saves the widget as <artefact folder>/<name>.png and answers the path.
QString saveScreenshot(QWidget& widget, const QString& name);

// Runs the dialog's modal loop as exec does, but for at most the bound: a
// dialog still open then is closed for the test, and the test fails with a
// message naming the dialog. Answers the dialog's result.
int execWithin(QDialog& dialog, std::chrono::milliseconds bound = std::chrono::seconds(20));

}  // namespace pellion::test
