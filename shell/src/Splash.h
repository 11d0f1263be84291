// frmSplash: the window shown while Kalmora starts, with its translated
// starting text and a small looping animation.
#pragma once

#include <QLabel>
#include <QWidget>

namespace kalmora {

class Splash : public QWidget {
public:
    Splash();
    QLabel* lblText = nullptr;
};

}  // namespace kalmora
