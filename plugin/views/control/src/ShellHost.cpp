/*
 * Makes late-bound calls on the host's objects by member name. Each call passes its HRESULT
 * through check(), which turns a failure into a ShellCallError that holds the member's name and
 * the code.
 */
#include "control/ShellHost.h"

#include <cstdio>

namespace pellion {
namespace {

std::string describe(const std::string& member, HRESULT code) {
    char text[64];
    // The text is 20 characters long with its eight hex digits, well within the buffer;
    // DISP_E_TYPEMISMATCH gives " failed (0x80020005)".
    std::snprintf(text, sizeof text, " failed (0x%08X)", static_cast<unsigned>(code));
    return "host member " + member + text;
}

void check(std::string_view member, HRESULT code) {
    if (FAILED(code)) throw ShellCallError(std::string(member), code);
}

}  // namespace

ShellCallError::ShellCallError(const std::string& member, HRESULT code)
    : std::runtime_error(describe(member, code)), code_(code) {}

HostObject HostObject::getObject(std::string_view member, const std::vector<platform::Variant>& arguments) const {
    platform::Variant result;
    // Both flags are passed because an object may come from a property, such as Nodes, or from a
    // method, such as Add.
    check(member, platform::invokeByName(object_.get(), member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, arguments,
                                         &result));
    platform::Variant object;
    // A null object counts as a type mismatch too, so callers can chain getObject calls without
    // testing each step.
    if (FAILED(VariantChangeType(&object, &result, 0, VT_DISPATCH)) || !object.pdispVal)
        throw ShellCallError(std::string(member), DISP_E_TYPEMISMATCH);
    return HostObject(platform::ComPtr<IDispatch>(object.pdispVal));
}

void HostObject::put(std::string_view member, const platform::Variant& value) const {
    check(member, platform::invokeByName(object_.get(), member, DISPATCH_PROPERTYPUT, {value}));
}

void HostObject::putRef(std::string_view member, IDispatch* value) const {
    check(member, platform::invokeByName(object_.get(), member, DISPATCH_PROPERTYPUTREF, {platform::Variant(value)}));
}

platform::Variant HostObject::call(std::string_view member, const std::vector<platform::Variant>& arguments) const {
    platform::Variant result;
    check(member, platform::invokeByName(object_.get(), member, DISPATCH_METHOD, arguments, &result));
    return result;
}

platform::Variant missingArgument() {
    platform::Variant missing;
    // VT_ERROR with this code is Automation's mark for an omitted optional argument; it keeps the
    // arguments after it in their positions.
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    return missing;
}

}  // namespace pellion
