/*
 * Names a pane side; any value but Left gives "Right".
 */
#include "control/PaneLogic.h"

namespace pellion {

const char* paneSideName(PaneSide side) { return side == PaneSide::Left ? "Left" : "Right"; }

}  // namespace pellion
