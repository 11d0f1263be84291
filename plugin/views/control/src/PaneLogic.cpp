#include "control/PaneLogic.h"

namespace pellion {
namespace {

PaneLogicFactory& factory() {
    static PaneLogicFactory current;
    return current;
}

}  // namespace

const char* paneSideName(PaneSide side) { return side == PaneSide::Left ? "Left" : "Right"; }

void setPaneLogicFactory(PaneLogicFactory replacement) { factory() = std::move(replacement); }

std::unique_ptr<PaneLogic> makePaneLogic(DirectoryView& page, DirectoryListView& pane) {
    return factory() ? factory()(page, pane) : nullptr;
}

}  // namespace pellion
