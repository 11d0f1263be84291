/*
 * Binds one automation object to the Qt widget it supplies. Creation obtains two interfaces of the
 * same object: IDispatch carries the late-bound calls, IQtControl makes and destroys the widget.
 * The call, get and put members all go through invoke, which turns a failed HRESULT into a thrown
 * run-time error.
 */
#include "PluginControl.h"

#include "DispatchObject.h"
#include "common/RuntimeError.h"

namespace kalmora {

std::unique_ptr<PluginControl> PluginControl::create(const std::string& progId, const std::string& controlName,
                                                     QWidget* container) {
    platform::ComPtr<IDispatch> object;
    HRESULT h = platform::createObject(progId, IID_IDispatch, object.putVoid());
    if (FAILED(h)) {
        auto error = errorOfHresult(h, EXCEPINFO{});
        throw views::RuntimeError(error.number(), "Cannot create the component " + progId + ": " + error.description());
    }
    auto qt = object.as<IQtControl>();
    if (!qt) throw views::RuntimeError(views::kErrAutomation, progId + " is not a control (it has no widget)");
    QWidget* widget = nullptr;
    h = qt->CreateWidget(container, &widget);
    // A call that succeeds but leaves no widget is reported as E_POINTER, so a constructed
    // PluginControl starts with a widget.
    if (FAILED(h) || !widget) throw errorOfHresult(FAILED(h) ? h : E_POINTER, EXCEPINFO{});
    widget->hide();
    return std::unique_ptr<PluginControl>(new PluginControl(controlName, std::move(object), std::move(qt), widget));
}

PluginControl::PluginControl(std::string name, platform::ComPtr<IDispatch> object, platform::ComPtr<IQtControl> qt,
                             QWidget* widget)
    : name_(std::move(name)), object_(std::move(object)), qt_(std::move(qt)), widget_(widget) {}

PluginControl::~PluginControl() {
    // Runs before the members are destroyed, while both interface references are still held.
    if (qt_) qt_->DestroyWidget();
}

platform::Variant PluginControl::invoke(std::string_view member, WORD flags,
                                        const std::vector<platform::Variant>& arguments) {
    platform::Variant result;
    EXCEPINFO exception;
    const HRESULT h = platform::invokeByName(object_.get(), member, flags, arguments, &result, &exception);
    if (FAILED(h)) {
        auto error = errorOfHresult(h, exception);
        // The caller of a failed Invoke owns these strings; they are freed only after the error
        // has been built from them.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        throw error;
    }
    return result;
}

platform::Variant PluginControl::call(std::string_view member, const std::vector<platform::Variant>& arguments) {
    // Both flags are passed because a late-bound caller can't tell whether the name is a method or
    // a readable property.
    return invoke(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments);
}

platform::Variant PluginControl::get(std::string_view property) { return invoke(property, DISPATCH_PROPERTYGET, {}); }

void PluginControl::put(std::string_view property, const platform::Variant& value) {
    invoke(property, DISPATCH_PROPERTYPUT, {value});
}

void PluginControl::move(int left, int top, int width, int height) {
    // Negative sizes become 0, so a width of -12 gives 0. The QPointer is null once the widget is
    // gone, and the call then does nothing.
    if (widget_) widget_->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
}

void PluginControl::moveTo(int left, int top) {
    if (widget_) widget_->move(left, top);
}

void PluginControl::setVisible(bool visible) {
    // Remembered here because QWidget::isVisible also answers false while a parent is hidden.
    visible_ = visible;
    if (widget_) widget_->setVisible(visible);
}

bool PluginControl::isVisible() const { return visible_; }

platform::Variant byReference(VARTYPE type, void* target) {
    VARIANT reference;
    // The variant holds only the address: target must match type and outlive the call.
    reference.vt = static_cast<VARTYPE>(VT_BYREF | type);
    reference.byref = target;
    return platform::Variant(reference);
}

}  // namespace kalmora
