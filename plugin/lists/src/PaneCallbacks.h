// The pane as the address-book server and the view logic call it: a sink of
// a provider collection's DevicesListChanged events, and the late-bound
// callbacks of LoadProviders. Both forward to the pane logic until it lets
// them go.
#pragma once

#include "dirvex/DirvexLib.h"
#include "platform/automation.h"

namespace pellion::lists {

class DLVLogic;

// Hands source's DevicesListChanged to the pane logic until detached.
platform::ComPtr<platform::EventSink> providersSink(DLVLogic& owner, platform::ComPtr<dirvex::IABProviders> source);

class PaneCallbacks final : public platform::DispatchObject<IDispatch> {
public:
    explicit PaneCallbacks(DLVLogic& owner);
    void detach() { owner_ = nullptr; }

private:
    DLVLogic* owner_;
};

}  // namespace pellion::lists
