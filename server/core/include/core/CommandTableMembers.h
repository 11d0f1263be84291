// The members of drv::CommandTable, for the one source of a driver that
// instantiates its table, where its command classes are complete.
#pragma once

#include <memory>

#include "core/CommandTable.h"

namespace drv {

template <class DeviceBase, class Download, class Upload, class Open, class Close>
std::shared_ptr<Command> CommandTable<DeviceBase, Download, Upload, Open, Close>::download(int deviceId) {
    return std::make_shared<Download>(&this->driver(), deviceId);
}

template <class DeviceBase, class Download, class Upload, class Open, class Close>
std::shared_ptr<Command> CommandTable<DeviceBase, Download, Upload, Open, Close>::upload(int deviceId) {
    return std::make_shared<Upload>(&this->driver(), deviceId);
}

template <class DeviceBase, class Download, class Upload, class Open, class Close>
std::shared_ptr<Command> CommandTable<DeviceBase, Download, Upload, Open, Close>::open(int deviceId) {
    return std::make_shared<Open>(&this->driver(), deviceId);
}

template <class DeviceBase, class Download, class Upload, class Open, class Close>
std::shared_ptr<Command> CommandTable<DeviceBase, Download, Upload, Open, Close>::close(int deviceId) {
    return std::make_shared<Close>(&this->driver(), deviceId);
}

}  // namespace drv
