// The commands of the contacts folder: those of the vCard store driver.
#pragma once

#include "vcardstore/Commands.h"

namespace outlook {

using GetDeviceListCommand = vcardstore::GetDeviceListCommand;
using RefreshStateCommand = vcardstore::RefreshStateCommand;
using OpenCommand = vcardstore::OpenCommand;
using CloseCommand = vcardstore::CloseCommand;
using DownloadCommand = vcardstore::DownloadCommand;
using UploadCommand = vcardstore::UploadCommand;

}  // namespace outlook
