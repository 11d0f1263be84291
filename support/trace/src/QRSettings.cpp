#include "QRSettings.h"

namespace quorrel {

ComponentSettings readComponentSettings(const std::string&) { return {}; }

}  // namespace quorrel
