// The registration page as the plug-in control drives it. The page itself
// joins the plug-in with the pairing of handsets; until then an empty page
// stands in its place.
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
void setRegistrationPageFactory(RegistrationPageFactory factory);
RegistrationPage* makeRegistrationPage(QWidget* parent);

}  // namespace pellion
