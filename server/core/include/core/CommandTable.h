// The commands a device makes: one class for each kind, each made for the
// device with the given id on the device's driver. Every driver names its
// own classes here instead of writing the same factory functions again.
#pragma once

#include <memory>

#include "core/Command.h"

namespace drv {

// DeviceBase is the driver's drv::Device. The command classes need not be
// complete where the device is declared: the members are defined in
// core/CommandTableMembers.h, which the driver's source includes with its
// commands to instantiate the table once (template class ...).
template <class DeviceBase, class Download, class Upload, class Open, class Close>
class CommandTable : public DeviceBase {
public:
    using DeviceBase::DeviceBase;

    std::shared_ptr<Command> download(int deviceId) override;
    std::shared_ptr<Command> upload(int deviceId) override;
    std::shared_ptr<Command> open(int deviceId) override;
    std::shared_ptr<Command> close(int deviceId) override;
};

}  // namespace drv
