// The commands of the address book: those of the vCard store driver.
#pragma once

#include "vcardstore/Commands.h"

namespace wab {

using GetDeviceListCommand = vcardstore::GetDeviceListCommand;
using RefreshStateCommand = vcardstore::RefreshStateCommand;
using OpenCommand = vcardstore::OpenCommand;
using CloseCommand = vcardstore::CloseCommand;
using DownloadCommand = vcardstore::DownloadCommand;
using UploadCommand = vcardstore::UploadCommand;

}  // namespace wab
