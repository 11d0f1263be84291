#include "QRMain.h"
#include "quorrel/Quorrel.h"

// The caller's text hints at the function record: a call site passes the
// same text every time. The name is copied only when the frame writes its
// lines: a frame at a level that writes nothing spares the copy on every call.
CQuorrelAuto::CQuorrelAuto(int component, const char* function) : component_(component) {
    const std::string_view name = function ? function : "";
    const auto entered = quorrel::CQRMain::instance().enter(component, 1, name);
    index_ = entered.function;
    if (entered.shown) function_ = name;
}

CQuorrelAuto::~CQuorrelAuto() { quorrel::CQRMain::instance().leave(component_, 1, index_); }

CQuorrelAuto& CQuorrelAuto::operator=(const CQuorrelAuto& other) {
    function_ = other.function_;
    component_ = other.component_;
    index_ = other.index_;
    return *this;
}
