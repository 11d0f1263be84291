/*
 * Keeps a member in its command's cancellation group while the object lives, resetting it before
 * it joins.
 */
#include "pcstores/StoreCommands.h"

namespace pcstores {

CancellationMember::CancellationMember(drv::Command& command, comm::Abortable& member)
    : group_(command.cancellation()), member_(member) {
    member_.reset();
    group_.add(&member_);
}

CancellationMember::~CancellationMember() { group_.remove(&member_); }

}  // namespace pcstores
