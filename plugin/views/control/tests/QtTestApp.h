// The one QApplication of a test program (offscreen, from the shared test
// main's sandbox) with a translation file of the tests' own, and
// screenshots kept as build artefacts.
#pragma once

#include <QString>

class QWidget;

namespace pellion::test {

// The texts of the test programs' translation file, which the environment
// installs where the machine settings point before any test runs.
inline constexpr const char* PhonesCaption = "WLAN phones <&\"XVK\">";

// Saves the widget as <artefact folder>/<name>.png and answers the path.
QString saveScreenshot(QWidget& widget, const QString& name);

}  // namespace pellion::test
