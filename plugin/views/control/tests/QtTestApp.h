// The one QApplication of a test program (offscreen, from the shared test
// main's sandbox), and screenshots kept as build artefacts.
#pragma once

#include <QString>

class QWidget;

namespace pellion::test {

// Saves the widget as <artefact folder>/<name>.png and answers the path.
QString saveScreenshot(QWidget& widget, const QString& name);

}  // namespace pellion::test
