// A plug-in control as the main window holds it: the object made from the
// plug-in's ProgID, called late-bound by name, and its widget in the
// plug-in area, which the window places, shows and hides itself.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/oleauto.h"
#include "platform/qt_control.h"

namespace kalmora {

class PluginControl {
public:
    // Creates the object and its widget (hidden) in container; throws the
    // run-time error of a failed creation.
    static std::unique_ptr<PluginControl> create(const std::string& progId, const std::string& controlName,
                                                 QWidget* container);
    ~PluginControl();
    PluginControl(const PluginControl&) = delete;
    PluginControl& operator=(const PluginControl&) = delete;

    const std::string& name() const { return name_; }
    IDispatch* object() const { return object_.get(); }
    QWidget* widget() const { return widget_; }

    // Late-bound calls; a failure throws the caller's run-time error (438
    // for a member the control lacks).
    platform::Variant call(std::string_view member, const std::vector<platform::Variant>& arguments = {});
    platform::Variant get(std::string_view property);
    void put(std::string_view property, const platform::Variant& value);

    // The extender's own members.
    void move(int left, int top, int width, int height);
    void moveTo(int left, int top);
    void setVisible(bool visible);
    bool isVisible() const;

private:
    PluginControl(std::string name, platform::ComPtr<IDispatch> object, platform::ComPtr<IQtControl> qt,
                  QWidget* widget);
    platform::Variant invoke(std::string_view member, WORD flags, const std::vector<platform::Variant>& arguments);

    std::string name_;
    platform::ComPtr<IDispatch> object_;
    platform::ComPtr<IQtControl> qt_;
    QPointer<QWidget> widget_;
    bool visible_ = false;
};

// An argument a late-bound call passes by reference: the callee writes to
// target, a value of the given type.
platform::Variant byReference(VARTYPE type, void* target);

}  // namespace kalmora
