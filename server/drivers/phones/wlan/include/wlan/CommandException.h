// How the WLAN driver's commands fail: a message and the code that the
// command leaves as its LastErrorCode.
#pragma once

#include <string>

#include "core/CommandException.h"

namespace wlan {

enum CommandErrorCode {
    kErrorMacExists = 1110,
    kErrorTimeOut = 1111,
    kErrorFullAddressBook = 1112,
    kErrorWrite = 1113,
    kErrorGeneral = 1114,
    kErrorUnicodeHeader = 1117,
    kErrorStatisticNotOk = 1118,
    kErrorDeviceNotFound = 1119,
    kErrorServiceAlreadyRegistered = 1121,
    kErrorServiceUnsupported = 1122,
    kErrorServiceFailedToStart = 1123,
    kErrorTaskInternal = 1124,
    kErrorAdapterNotFound = 1125,
    kErrorNoReply = 1126,
    kErrorNotDirEx = 1131,
    kErrorVersion = 1132,
    kErrorLogonFailed = 1133,
    kErrorUserName = 1134,
    kErrorPassword = 1135,
    kErrorLogonUnknown = 1136,
    kErrorNotOpened = 1140,
};

class CommandException : public drv::CommandException {
public:
    CommandException(const std::string& message, int code) : drv::CommandException(message, code) {}
};

}  // namespace wlan
