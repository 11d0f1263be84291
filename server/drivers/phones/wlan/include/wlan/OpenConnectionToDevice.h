// One open sequence: find the handset, have it start its phone-book
// service, connect, greet and log on. Cancelling it reaches the task
// request, the waits between connection attempts and the messager.
#pragma once

#include "comm/Abortable.h"
#include "comm/TaskRequest.h"
#include "wlan/RefreshDeviceData.h"

namespace wlan {

class Device;
class DirExMessager;

class OpenConnectionToDevice : public comm::Abortable {
public:
    OpenConnectionToDevice(Driver& driver, int deviceId, comm::AbortableRegistry* registry);
    ~OpenConnectionToDevice() override;

    void abort() override;
    // Leaves the device Opened with its connection, or throws.
    void connect();

private:
    void requestService(Device& device);
    std::shared_ptr<class DirExSocket> connectSocket(Device& device);
    void greet(DirExMessager& messager);
    void logOn(Device& device, DirExMessager& messager);

    comm::TaskRequest taskRequest_;
    RefreshDeviceData refresh_;
    Driver& driver_;
    int deviceId_;
    comm::AbortableGroup waits_;
    comm::AbortableRegistry* registry_;
};

}  // namespace wlan
