// The lock files of machine-wide named mutexes lie in a folder that every
// user can write to; a link planted there must lead nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/messages.h"
#include "testsupport/Sandbox.h"

namespace fs = std::filesystem;

TEST(NamedMutexLockFile, ALinkPlantedInTheSharedFolderIsNotFollowed) {
    const fs::path folder = std::getenv("NORVANE_GLOBAL_LOCK_DIR");
    fs::create_directories(folder);
    const auto victim = testsupport::freshDir("victim") / "precious.txt";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, folder / "Planted.lock");

    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Global\\Planted");
    if (mutex) CloseHandle(mutex);
    EXPECT_EQ(mutex, nullptr) << "the mutex is not made through the link";
    std::stringstream content;
    content << std::ifstream(victim).rdbuf();
    EXPECT_EQ(content.str(), "keep me");
}

TEST(NamedMutexLockFile, AnOrdinaryLockFileIsMadeAndKept) {
    HANDLE first = CreateMutexA(nullptr, TRUE, "Global\\Ordinary");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(fs::is_regular_file(fs::path(std::getenv("NORVANE_GLOBAL_LOCK_DIR")) / "Ordinary.lock"));
    CloseHandle(first);
}
