// Joins the layer's message queue to Qt's event loop on the GUI thread.
//
// After installQtGlue(), messages posted to the GUI thread are dispatched
// inside every Qt loop (exec, modal dialogs, nested loops), a pumping wait on
// the GUI thread keeps processing Qt's events, and message boxes are shown
// with QMessageBox. Call it once, on the GUI thread, after the application
// object exists; the glue is removed when the application object goes.
#pragma once

namespace platform {
void installQtGlue();
}
