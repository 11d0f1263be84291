// How the commands that talk to the handset end when it stops answering.
#pragma once

#include "wlan/CommandException.h"
#include "wlan/Device.h"

namespace wlan {

// Runs the work; false when it ended early. A time-out of the handset is
// quietly over when the handset has closed the connection; otherwise the
// device is not available and the command fails with 1111.
template <class Work>
bool failOnTimeOut(Device& device, Work&& work) {
    try {
        work();
        return true;
    } catch (const TimeOutException&) {
        if (device.state() == ProviderClosed) return false;
        device.setState(ProviderNotAvail);
        throw CommandException("Time Out", kErrorTimeOut);
    }
}

}  // namespace wlan
