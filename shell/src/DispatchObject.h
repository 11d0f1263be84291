// The base of the objects that the shell hands to plug-ins (its main
// window, tree, toolbar and menus): members by name, late-bound. A member
// that throws a run-time error answers it as the runtime's own failure
// (0x800A0000 + number for the runtime's small numbers), with its
// description as the thread's error information.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/ErrorResult.h"
#include "platform/automation.h"

namespace kalmora {

using views::errorOfHresult;
using views::hresultOfError;

class DispatchObject : public platform::DispatchObject<IDispatch> {
protected:
    DispatchObject() : platform::DispatchObject<IDispatch>([] { return views::resultOfCurrentError(u"Kalmora"); }) {}

    using Arguments = std::vector<VARIANT*>;
    using Getter = std::function<platform::Variant(const Arguments&)>;
    using Setter = std::function<void(const Arguments&, const VARIANT&)>;
    // A property: get and, when given, put (the value is the last argument).
    void property(std::u16string name, Getter get, Setter put = {});
    void method(std::u16string name, std::function<platform::Variant(const Arguments&)> call);
    // The member called without a name (an array's element).
    void defaultMember(Getter get);

private:
    DISPID next_ = 1;
};

// Argument helpers: references followed, missing or Empty arguments given
// the fallback.
std::string textArgument(const std::vector<VARIANT*>& arguments, std::size_t index, const std::string& fallback = {});
LONG longArgument(const std::vector<VARIANT*>& arguments, std::size_t index, LONG fallback = 0);
bool boolArgument(const std::vector<VARIANT*>& arguments, std::size_t index, bool fallback = false);
bool isMissing(const std::vector<VARIANT*>& arguments, std::size_t index);
// The value as a Variant, a reference followed.
platform::Variant valueOf(const VARIANT& value);

}  // namespace kalmora
