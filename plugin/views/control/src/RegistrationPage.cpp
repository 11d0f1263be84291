/*
 * Creates the registration page through a replaceable factory kept in one function-local static,
 * and builds a plain RegistrationPage while that factory is empty.
 */
#include "control/RegistrationPage.h"

namespace pellion {
namespace {

RegistrationPageFactory& factory() {
    static RegistrationPageFactory current;
    return current;
}

}  // namespace

void setRegistrationPageFactory(RegistrationPageFactory replacement) { factory() = std::move(replacement); }

RegistrationPage* makeRegistrationPage(QWidget* parent) {
    return factory() ? factory()(parent) : new RegistrationPage(parent);
}

}  // namespace pellion
