/*
 * Builds the whole start window in its constructor, a centred label above a busy bar, so that the
 * caller only has to show it and let events run.
 */
#include "Splash.h"

#include <QProgressBar>
#include <QVBoxLayout>

#include "Extra.h"
#include "ShellTrace.h"

namespace kalmora {

Splash::Splash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    traceEnter("frmSplash.Form_Load()");
    setObjectName("frmSplash");
    const auto client = makeTranslationClient();
    // Set first, so that a null client or a throwing Translate still leaves a text to show.
    std::u16string text = views::untranslated("SplashStartingSoftware");
    try {
        if (client) text = client->Translate("SplashStartingSoftware");
    } catch (...) {
    }
    lblText = new QLabel(QString::fromStdU16String(text), this);
    lblText->setObjectName("lblText");
    lblText->setAlignment(Qt::AlignCenter);
    // The animation: a bar that runs in a loop, 200 by 20 pixels.
    auto* animation = new QProgressBar(this);
    animation->setObjectName("shpAnimation");
    // An empty range makes Qt draw a busy indicator instead of a percentage.
    animation->setRange(0, 0);
    animation->setTextVisible(false);
    animation->setFixedSize(200, 20);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(lblText);
    layout->addWidget(animation, 0, Qt::AlignHCenter);
    traceExit("frmSplash.Form_Load()");
}

}  // namespace kalmora
