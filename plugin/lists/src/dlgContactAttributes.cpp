/*
 * Shows the distributor lists as rows with a three-state box that tells whether all, some or none
 * of the given entries belong to them. load counts the entries per list and derives the initial
 * states, and a click moves a row on to the next state it may take. The entries themselves are not
 * changed here: OK gathers the new states in mNewStates, in the same order as mDistribNames and
 * mInitStates.
 */
#include "lists/dlgContactAttributes.h"

#include <unordered_map>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "control/Help.h"
#include "logic/ServerCalls.h"
#include "lists/DistributorCalls.h"
#include "logic/LocalisationProvider.h"

namespace pellion::lists {

using platform::ComPtr;

namespace {

// The row's own data holds its current state; setRowState keeps this value and the icon in step,
// so change states through it.
constexpr int kStateRole = Qt::UserRole;
constexpr int kKeyRole = Qt::UserRole + 1;

// ilCheckboxes: the pictures of the three states, drawn by the style.
QIcon stateIcon(QWidget& widget, Membership state) {
    QPixmap picture(16, 16);
    // A new QPixmap has undefined content, so it is cleared before the style draws a box that may
    // not cover it.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 16, 16);
    option.state = QStyle::State_Enabled | (state == Membership::All      ? QStyle::State_On
                                            : state == Membership::Partly ? QStyle::State_NoChange
                                                                          : QStyle::State_Off);
    widget.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &widget);
    return QIcon(picture);
}

// A "Distributors" value as the server reads it: split at every ",",
// empty pieces dropped, nothing trimmed, each name once.
std::vector<std::u16string> namesIn(const std::u16string& value) {
    // For example, "a,,b, c,a" gives "a", "b" and " c". Dropping the second "a" matters to load,
    // which would otherwise count one entry twice for the same list.
    std::vector<std::u16string> names;
    std::size_t start = 0;
    // The test allows start to equal the size, which happens after a trailing comma: for "a,"
    // start becomes 2, the last piece is empty and is dropped, and the loop ends.
    while (start <= value.size()) {
        const std::size_t comma = value.find(u',', start);
        const std::size_t end = comma == std::u16string::npos ? value.size() : comma;
        if (end > start) {
            std::u16string name = value.substr(start, end - start);
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
        // Must come before the step below, because npos + 1 wraps round to 0 and the scan would
        // begin again.
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    return names;
}

QPushButton* button(QWidget* parent, const char* name, const char* tag) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("Tag", QString::fromLatin1(tag));
    b->setText(QString::fromLatin1(tag));
    // In a QDialog a focused auto-default button takes over the Enter key; switched off, Enter
    // stays with OKButton, the default.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

dlgContactAttributes::dlgContactAttributes(QWidget* owner) : QDialog(owner) {
    setObjectName("dlgContactAttributes");
    setProperty("Tag", QString("Directory_UI_Contact_attributes"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    lblDistributors = new QLabel(this);
    lblDistributors->setObjectName("lblDistributors");
    lblDistributors->setProperty("Tag", QString("Directory_UI_The_entries_belong_to_distributor_lists"));
    lblDistributors->setWordWrap(true);
    lvDistributors = new QTreeWidget(this);
    lvDistributors->setObjectName("lvDistributors");
    lvDistributors->setColumnCount(1);
    lvDistributors->setHeaderHidden(true);
    lvDistributors->setRootIsDecorated(false);
    lvDistributors->setSelectionMode(QAbstractItemView::SingleSelection);
    OKButton = button(this, "OKButton", "Directory_UI_Apply");
    CancelButton = button(this, "CancelButton", "Cancel");
    cmdHelp = button(this, "cmdHelp", "Help");
    OKButton->setDefault(true);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(cmdHelp);
    buttons->addStretch();
    auto* list = new QVBoxLayout;
    list->addWidget(lblDistributors);
    list->addWidget(lvDistributors, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(list, 1);
    layout->addLayout(buttons);
    resize(380, 280);

    connect(lvDistributors, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) { lvDistributors_Click(row); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        mResult = DialogResult::Cancelled;
        reject();
    });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { showHelpContext(this, HelpContext); });
}

dlgContactAttributes::~dlgContactAttributes() = default;

void dlgContactAttributes::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The 8 pixels are taken off the viewport's width; at a width of 5 that would give -3, so the
    // result is held at 0.
    lvDistributors->setColumnWidth(0, std::max(0, lvDistributors->viewport()->width() - 8));
}

void dlgContactAttributes::load(dirvex::IABProvider* provider, const std::vector<LONG>& entryIds,
                                const std::u16string& deviceType, std::shared_ptr<LocalisationProvider> localisation) {
    lp_ = std::move(localisation);
    deviceType_ = deviceType;
    if (lp_) lp_->SetDialogCaptions(*this);
    oDistribs = newDistributors();
    // Old names, states and rows are dropped together, so a second load cannot mix two sets, and
    // an empty list of names leaves the dialog empty.
    mInitStates.clear();
    mDistribNames.clear();
    lvDistributors->clear();
    entryIds_ = entryIds;
    const std::vector<std::u16string> names = getAllDistributors(oDistribs.get());
    if (names.empty()) return;
    // Each entry's lists are read once: asking the server per list and
    // entry costs lists times entries calls.
    std::unordered_map<std::u16string, long> members;
    // Counters exist just for the names from getAllDistributors, so a name that an entry carries
    // without such a list is passed over.
    for (const std::u16string& name : names) members.emplace(name, 0);
    ComPtr<dirvex::IABEntries> entries = server::entries(server::require(ComPtr<dirvex::IABProvider>(provider)));
    for (LONG id : entryIds_) {
        ComPtr<dirvex::IABEntry> entry = server::require(server::item(entries.get(), id));
        if (server::isEmpty(entry.get(), u"Distributors")) continue;
        for (const std::u16string& name : namesIn(server::property(entry.get(), u"Distributors")))
            if (auto it = members.find(name); it != members.end()) ++it->second;
    }
    // With 4 entries, counts of 4, 1 and 0 give All, Partly and None. Without entries, the test
    // for all > 0 keeps 0 == 0 from being read as All.
    const long all = static_cast<long>(entryIds_.size());
    QList<QTreeWidgetItem*> rows;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const long count = members[names[i]];
        const Membership state = count == all && all > 0 ? Membership::All
                                 : count > 0              ? Membership::Partly
                                                          : Membership::None;
        // Names, states and rows grow together, so index i stands for the same list in all three.
        // Sorting the rows alone would break this.
        mDistribNames.push_back(names[i]);
        mInitStates.push_back(state);
        auto* row = new QTreeWidgetItem(QStringList{QString::fromStdU16String(names[i])});
        row->setData(0, kKeyRole, QString::number(i) + "_");
        rows.push_back(row);
    }
    lvDistributors->addTopLevelItems(rows);
    for (qsizetype i = 0; i < rows.size(); ++i) setRowState(rows[i], mInitStates[static_cast<std::size_t>(i)]);
}

void dlgContactAttributes::setRowState(QTreeWidgetItem* row, Membership state) {
    row->setData(0, kStateRole, static_cast<int>(state));
    row->setIcon(0, stateIcon(*this, state));
}

// row must lie within the list, as topLevelItem returns null outside it and the result is used
// unchecked.
Membership dlgContactAttributes::rowState(int row) const {
    return static_cast<Membership>(lvDistributors->topLevelItem(row)->data(0, kStateRole).toInt());
}

void dlgContactAttributes::lvDistributors_Click(QTreeWidgetItem* row) {
    if (!row) return;
    // The row's text is looked up in mDistribNames to get the index of its initial state.
    const auto name = row->text(0).toStdU16String();
    const auto at = std::find(mDistribNames.begin(), mDistribNames.end(), name);
    if (at == mDistribNames.end()) return;
    const Membership initial = mInitStates[static_cast<std::size_t>(at - mDistribNames.begin())];
    const int now = row->data(0, kStateRole).toInt();
    // Partly can only be chosen again where it was when the dialog opened.
    const int states = initial == Membership::Partly ? 3 : 2;
    // States are numbered from 1. With three states 1 goes to 2, 2 to 3 and 3 back to 1; with two,
    // 1 and 2 alternate and 3 is out of reach.
    setRowState(row, static_cast<Membership>(now % states + 1));
    OKButton->setFocus();
}

void dlgContactAttributes::OKButton_Click() {
    mNewStates.clear();
    // Read in row order, so that mNewStates[i] can be compared with mInitStates[i] to find the
    // lists that changed.
    for (int i = 0; i < lvDistributors->topLevelItemCount(); ++i) mNewStates.push_back(rowState(i));
    // Set before accept, which ends a running modal loop, so the result is in place when the
    // caller goes on.
    mResult = DialogResult::OK;
    accept();
}

}  // namespace pellion::lists
