// How a control (a plug-in made by the component runtime) puts its widget
// into a host's window: the host asks for the widget as a child of its
// plug-in area and places, shows and hides it; the control keeps owning the
// widget and destroys it when the host lets it go.
#pragma once

#include "platform/com.h"

class QWidget;

struct IQtControl : IUnknown {
    static constexpr IID iid{0x5E1C3A57, 0x2B0D, 0x4C4E, {0x9A, 0x61, 0x7F, 0x30, 0x12, 0xB8, 0x44, 0xC1}};
    using base_interface = IUnknown;
    // Makes the widget (once) as a hidden child of parent and answers it.
    virtual HRESULT CreateWidget(QWidget* parent, QWidget** widget) = 0;
    // Destroys the widget; the host calls it before its last Release.
    virtual HRESULT DestroyWidget() = 0;

protected:
    ~IQtControl() = default;
};
