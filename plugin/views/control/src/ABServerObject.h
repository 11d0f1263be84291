// The one address-book server object of the plug-in: made by the plug-in
// control's initialisation, released when the control ends; every view
// logic, pane and dialog takes its providers from it.
#pragma once

#include "dirvex/DirvexLib.h"

namespace pellion {

platform::ComPtr<dirvex::IABServer>& goABServer();

}  // namespace pellion
