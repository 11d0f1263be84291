/*
 * Builds the store file's full path and makes sure its folder exists, turning a failure of either
 * step into a CommandException with code 1600.
 */
#include "temporary_storage/StoreFile.h"

#include <system_error>

#include "comm/Logger.h"
#include "platform/system.h"
#include "temporary_storage/CommandException.h"

namespace temporary_storage {

std::filesystem::path getDataFolder(const std::string& uid) {
    char appData[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData) < 0) {
        throw CommandException("Cannot retrieve data application folder", kErrorStoreFile);
    }
    const std::filesystem::path folder = std::filesystem::path(appData) / "Norvane PC-SW";
    // A fresh account has not even the application-data folder yet.
    std::error_code error;
    // A folder that already exists is no error, so every download and upload can repeat this.
    std::filesystem::create_directories(folder, error);
    if (error) {
        NV_ERROR_LINE("[temporary_storage]") << "[getDataFolder] " << folder.string() << ": " << error.message()
                                             << std::endl;
        throw CommandException("Cannot create data folder", kErrorStoreFile);
    }
    // The file itself is not created and may be absent, which callers test for.
    return folder / uid;
}

}  // namespace temporary_storage
