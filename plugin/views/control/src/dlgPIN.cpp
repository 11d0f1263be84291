/*
 * Asks for a PIN and keeps it no longer than needed. OK copies the masked entry into strPIN_, and
 * takePIN hands that copy out once and clears both places; the destructor clears them as well if
 * nobody took it. The MacAddress and FriendlyName labels start empty. load() lets the localisation
 * provider set the captions, which until then show their tags.
 */
#include "control/dlgPIN.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>

#include "logic/LocalisationProvider.h"

namespace pellion {
namespace {

// Each character of the PIN shows as "*", whatever the desktop's style draws.
class StarMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return '*';
        // With no delay a typed character is masked at once and is not shown in clear for a moment
        // first.
        if (hint == QStyle::SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

dlgPIN::dlgPIN(QWidget* parent) : QDialog(parent) {
    setObjectName("dlgPIN");
    setProperty("Tag", QStringLiteral("Phone_login"));
    setWindowTitle(QStringLiteral("Phone_login"));
    auto label = [this](const char* name, const char* tag) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        // The two labels that show data pass no tag, so they carry neither a Tag property nor a
        // first text.
        if (tag) {
            l->setProperty("Tag", QString::fromLatin1(tag));
            l->setText(QString::fromLatin1(tag));
        }
        return l;
    };
    Label2 = label("Label2", "MAC_address");
    MacAddress = label("MacAddress", nullptr);
    FriendlyName = label("FriendlyName", nullptr);
    Label1 = label("Label1", "PIN");
    dlgPINEntry = new QLineEdit(this);
    dlgPINEntry->setObjectName("dlgPINEntry");
    auto* mask = new StarMaskStyle;
    // setStyle does not take ownership of the style; the entry field becomes its parent so that
    // both are deleted together.
    mask->setParent(dlgPINEntry);
    dlgPINEntry->setStyle(mask);
    dlgPINEntry->setEchoMode(QLineEdit::Password);
    // A mnemonic in the label's caption moves the focus to the entry field.
    Label1->setBuddy(dlgPINEntry);
    auto button = [this](const char* name, const char* tag) {
        auto* b = new QPushButton(this);
        b->setObjectName(name);
        b->setProperty("Tag", QString::fromLatin1(tag));
        b->setText(QString::fromLatin1(tag));
        b->setAutoDefault(false);
        return b;
    };
    cmdOK = button("cmdOK", "Directory_UI_OK");
    cmdCancel = button("cmdCancel", "Directory_UI_Cancel");
    cmdOK->setDefault(true);
    cmdOK->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(MacAddress, 0, 1);
    grid->addWidget(FriendlyName, 1, 1);
    grid->addWidget(Label1, 2, 0);
    grid->addWidget(dlgPINEntry, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    setMinimumWidth(320);

    connect(dlgPINEntry, &QLineEdit::textChanged, this, [this] { dlgPINEntry_Change(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// The child widgets are deleted only after this body, by the base class, so wipe() can still reach
// the entry field.
dlgPIN::~dlgPIN() { wipe(); }

void dlgPIN::load(std::shared_ptr<LocalisationProvider> lp) {
    molocalisationprovider = std::move(lp);
    // Without a provider the tags stay visible as captions.
    if (molocalisationprovider) molocalisationprovider->SetDialogCaptions(*this);
}

// An empty PIN can only be refused by the handset and counts toward the
// refusals that block it, so OK waits for at least one character.
void dlgPIN::dlgPINEntry_Change() { cmdOK->setEnabled(!dlgPINEntry->text().isEmpty()); }

void dlgPIN::cmdOK_Click() {
    // The button's state alone is not enough: wipe() empties the field with its signals blocked,
    // so OK can still be enabled over an empty entry.
    if (dlgPINEntry->text().isEmpty()) return;
    strPIN_ = dlgPINEntry->text();
    result = DialogResult::OK;
    accept();
}

QString dlgPIN::takePIN() {
    // The copy is made before the wipe and keeps its text. A second call returns an empty string.
    QString pin = strPIN_;
    wipe();
    return pin;
}

void dlgPIN::wipe() {
    strPIN_.clear();
    if (dlgPINEntry) {
        // Without the blocker, clear() would emit textChanged and run dlgPINEntry_Change, even
        // while the dialog is being destroyed.
        const QSignalBlocker quiet(dlgPINEntry);
        dlgPINEntry->clear();
    }
}

}  // namespace pellion
