#include "QRMain.h"
#include "quorrel/Quorrel.h"

// The caller's text, not the copy, hints at the function record: a call site
// passes the same text every time.
CQuorrelAuto::CQuorrelAuto(int component, const char* function)
    : function_(function ? function : ""), component_(component),
      index_(quorrel::CQRMain::instance().enter(component, 1, function_, function)) {}

CQuorrelAuto::~CQuorrelAuto() { quorrel::CQRMain::instance().leave(component_, 1, index_); }

CQuorrelAuto& CQuorrelAuto::operator=(const CQuorrelAuto& other) {
    function_ = other.function_;
    component_ = other.component_;
    index_ = other.index_;
    return *this;
}
