// The registration page as the plug-in control drives it; the pairing of
// handsets gives the page itself (a part of the plug-in).
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

namespace pellion {

class RegistrationPage : public QWidget {
    Q_OBJECT
public:
    explicit RegistrationPage(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("Pairing"); }
    virtual void load() {}
    virtual void Deactivate() {}
    virtual void switchfromplugin() {}
    virtual void switchtoplugin() {}
};

using RegistrationPageFactory = std::function<RegistrationPage*(QWidget* parent)>;

}  // namespace pellion
