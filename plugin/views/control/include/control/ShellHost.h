// The host's main form as the plug-in control sees it: every member is
// called late-bound, by name, as the shell contract says. A failed call
// throws ShellCallError, which the control's handlers report.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/oleauto.h"
#include "common/ShellContract.h"

namespace pellion {

class ShellCallError : public std::runtime_error {
public:
    ShellCallError(const std::string& member, HRESULT code);
    HRESULT code() const { return code_; }

private:
    HRESULT code_;
};

// One late-bound object of the host (a node, a button, a menu entry ...).
class HostObject {
public:
    HostObject() = default;
    explicit HostObject(platform::ComPtr<IDispatch> object) : object_(std::move(object)) {}

    IDispatch* get() const { return object_.get(); }
    explicit operator bool() const { return static_cast<bool>(object_); }

    HostObject getObject(std::string_view member, const std::vector<platform::Variant>& arguments = {}) const;
    void put(std::string_view member, const platform::Variant& value) const;
    void putRef(std::string_view member, IDispatch* value) const;
    platform::Variant call(std::string_view member, const std::vector<platform::Variant>& arguments = {}) const;

private:
    platform::ComPtr<IDispatch> object_;
};

// The argument that a late-bound call leaves out.
platform::Variant missingArgument();

using views::ButtonStyle;
using views::NodeRelationship;

}  // namespace pellion
