#include "quorrel/Quorrel.h"

CQuorrelAuto::CQuorrelAuto(int component, const char* function)
    : function_(function ? function : ""), component_(component),
      index_(QuorrelEnter(component, 1, function_.c_str())) {}

CQuorrelAuto::~CQuorrelAuto() { QuorrelLeave(component_, 1, index_); }

CQuorrelAuto& CQuorrelAuto::operator=(const CQuorrelAuto& other) {
    function_ = other.function_;
    component_ = other.component_;
    index_ = other.index_;
    return *this;
}
