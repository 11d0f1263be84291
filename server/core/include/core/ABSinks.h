// Callbacks through which commands, devices and drivers report back. They
// are called on driver threads; implementations only post a message.
#pragma once

#include "dirvex/ABTypes.h"

namespace AB {

class CommandSink {
public:
    virtual void finished(ABCommandResult result) = 0;
    virtual void progress(int val, int size) = 0;
    virtual ~CommandSink() = default;
};

class ProviderSink {
public:
    virtual void connectionError(ABConnectionErrors error) = 0;
    virtual void entriesChanged(ABEntriesChanges change, int id) = 0;
    virtual ~ProviderSink() = default;
};

class ProvidersSink {
public:
    virtual void devicesListChanged(ABDevicesListChanges change, int deviceId) = 0;
    virtual ~ProvidersSink() = default;
};

}  // namespace AB
