// The plug-in's image list for the host's toolbar: 16 by 16 images known by
// key; a toolbar button shows the image whose key equals its own.
#pragma once

#include <string>
#include <vector>

#include "platform/oleauto.h"

namespace pellion {

const std::vector<std::u16string>& toolbarImageKeys();

// A new image-list object (late-bound: ImageWidth, ImageHeight, Count, Key(i) from 1).
platform::ComPtr<IDispatch> makeToolbarImageList();

}  // namespace pellion
