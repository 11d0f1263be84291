/*
 * Shows a modal list with one row per entry of a LocalEntryList: its display name and the
 * translated reason of its failure. transferStatusForm() returns a callable that builds the dialog
 * on the stack, fills it and runs it until it is closed. The constructor creates the widgets and
 * then runs Form_Load, which sets the texts and works out the column width that FillWithContacts
 * uses again, so loading has to come before filling. Widths are reckoned in twips and turned into
 * pixels only where a widget needs them.
 */
#include "lists/dlgTransferStatusEx.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

#include "control/Dialogs.h"
#include "control/Translation.h"
#include "control/Twips.h"
#include "lists/LocalEntryList.h"
#include "platform/modal.h"
#include "common/errlib.h"

namespace pellion::lists {
namespace {

constexpr const char* kObject = "dlgTransferStatusEx";
// A column is this much narrower than half the list.
constexpr double kColumnMargin = 32;
// Room for the vertical scroll bar once the rows no longer fit.
constexpr double kScrollBarRoom = 248;
constexpr int kRowsWithoutScrollBar = 10;

// Every failure leaves through the error store, raised again as 9000.
template <class Body>
void stored(const char* procedure, Body body) {
    // Only views::RuntimeError goes through the store; an exception of another type passes through
    // unchanged. The raise stands after the catch block, which a body that succeeds never reaches
    // because of its return.
    try {
        body();
        return;
    } catch (const views::RuntimeError& error) {
        views::StoreError(error, procedure, kObject, views::KeepError::Keep);
    }
    views::RaiseStoredError();
}

}  // namespace

dlgTransferStatusEx::dlgTransferStatusEx(QWidget* owner) : QDialog(owner) {
    setObjectName(kObject);
    lblStaticStatus = new QLabel(this);
    lblStaticStatus->setObjectName("lblStaticStatus");
    lblDynamicStatus = new QLabel(this);
    lblDynamicStatus->setObjectName("lblDynamicStatus");
    listContacts = new QTreeWidget(this);
    listContacts->setObjectName("listContacts");
    listContacts->setRootIsDecorated(false);
    listContacts->setColumnCount(2);
    // With a stretched last section the header would size column 1 itself and override the widths
    // set below.
    listContacts->header()->setStretchLastSection(false);
    listContacts->setMinimumSize(480, 220);
    OKButton = new QPushButton(this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);

    auto* status = new QHBoxLayout;
    status->addWidget(lblStaticStatus);
    status->addWidget(lblDynamicStatus, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(status);
    layout->addWidget(listContacts, 1);
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Click(); });
    // Comes last, since Form_Load uses the layout and the widgets made above.
    stored("Form_Load", [this] { Form_Load(); });
}

double dlgTransferStatusEx::twips(int value) const { return pixelsToTwips(value, logicalDpiX()); }
int dlgTransferStatusEx::pixels(double value) const {
    return static_cast<int>(std::lround(twipsToPixels(value, logicalDpiX())));
}

void dlgTransferStatusEx::Form_Load() {
    layout()->activate();
    // At 96 dpi a pixel is 15 twips: a list 480 pixels wide gives 7200 / 2 - 32 = 3568 twips,
    // which pixels() rounds to 238. The layout is activated first so that width() is the laid-out
    // one.
    columnTwips_ = twips(listContacts->width()) / 2 - kColumnMargin;
    setWindowTitle(translate("Directory_UI_Directory_transfer"));
    lblStaticStatus->setText(translate("Directory_UI_Status_of_the_distributor_transfer"));
    lblDynamicStatus->setText(translate("StatusUnsuccessful"));
    listContacts->setHeaderLabels({translate("ContactName"), translate("kFailureReason")});
    listContacts->header()->resizeSection(0, pixels(columnTwips_));
    listContacts->header()->resizeSection(1, pixels(columnTwips_));
    OKButton->setText(translate("Directory_UI_Finish"));
}

void dlgTransferStatusEx::FillWithContacts(const LocalEntryList& entries) {
    stored("FillWithContacts", [&] {
        listContacts->clear();
        const bool scrolls = entries.Length() > kRowsWithoutScrollBar;
        // Set on every fill, so a short list after a long one gets its full width back. Ten rows
        // keep it, eleven lose the 248 twips.
        listContacts->header()->resizeSection(1, pixels(scrolls ? columnTwips_ - kScrollBarRoom : columnTwips_));
        for (LONG i = 0; i < entries.Length(); ++i) {
            // The constructor appends the row to the list, which owns it from then on.
            auto* row = new QTreeWidgetItem(listContacts);
            row->setText(0, QString::fromStdU16String(entries.DisplayName(i)));
            row->setText(1, translate(entries.FailureReason(i)));
        }
    });
}

// Reads the width back from whole pixels, so it can differ a little from the one asked for: 3568
// twips become 238 pixels at 96 dpi and come back as 3570.
double dlgTransferStatusEx::columnWidthTwips(int column) const {
    return twips(listContacts->header()->sectionSize(column));
}

void dlgTransferStatusEx::OKButton_Click() { accept(); }

FailedEntriesForm transferStatusForm() {
    return [](QWidget* owner, UploadedEntryList& entries) {
        dlgTransferStatusEx form(owner);
        // With another kind of list the dialog still opens, but without rows.
        if (auto* list = dynamic_cast<LocalEntryList*>(&entries)) form.FillWithContacts(*list);
        platform::execModal(form);
    };
}

}  // namespace pellion::lists
