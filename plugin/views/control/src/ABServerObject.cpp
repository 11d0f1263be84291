/*
 * Keeps the shared server pointer in a function-local static, empty until a caller fills it.
 */
#include "ABServerObject.h"

namespace pellion {

platform::ComPtr<dirvex::IABServer>& goABServer() {
    static platform::ComPtr<dirvex::IABServer> server;
    return server;
}

}  // namespace pellion
