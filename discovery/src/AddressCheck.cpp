#include "AddressCheck.h"

#include <arpa/inet.h>

namespace sandrik {

bool isDottedQuad(const std::string& text) {
    in_addr address{};
    // inet_pton takes exactly the dotted-quad form: no octal, hexadecimal
    // or shortened forms, no trailing text.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace sandrik
