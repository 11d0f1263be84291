// The list of the entries that did not reach a device after an upload, each
// with the reason the device probably refused it.
#pragma once

#include <QDialog>

#include "control/Dialogs.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace pellion::lists {

class LocalEntryList;

class dlgTransferStatusEx final : public QDialog {
public:
    explicit dlgTransferStatusEx(QWidget* owner = nullptr);

    // One row per record, in order: the display name and the translated reason.
    void FillWithContacts(const LocalEntryList& entries);
    // The width of a list column (0 or 1), in twips.
    double columnWidthTwips(int column) const;

    QTreeWidget* listContacts = nullptr;
    QLabel* lblStaticStatus = nullptr;
    QLabel* lblDynamicStatus = nullptr;
    QPushButton* OKButton = nullptr;

private:
    void Form_Load();
    void OKButton_Click();
    double twips(int pixels) const;
    int pixels(double twips) const;

    double columnTwips_ = 0;
};

// This form as the one the plug-in's upload checks list refused entries in.
FailedEntriesForm transferStatusForm();

}  // namespace pellion::lists
