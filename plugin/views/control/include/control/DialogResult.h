// What a small modal form of the plug-in hands back to the code that showed it.
#pragma once

namespace pellion {

enum class DialogResult {
    OK = 1,
    Cancelled = 2,
};

}  // namespace pellion
