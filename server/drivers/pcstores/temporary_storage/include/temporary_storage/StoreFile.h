// Where the store file lies: "Norvane PC-SW" in the user's application-data
// folder, named by the device's unique identifier.
#pragma once

#include <filesystem>
#include <string>

namespace temporary_storage {

// Creates the folder (with its parents) when it is missing.
std::filesystem::path getDataFolder(const std::string& uid);

}  // namespace temporary_storage
