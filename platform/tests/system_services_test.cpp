/*
 * Runs Windows-style system calls on a POSIX system: message texts, the application data folder,
 * starting processes and named mutexes. Failures are checked through the return value and then
 * GetLastError, which is read before another call can change it. The mutex tests need further
 * threads and a helper process, because a mutex belongs to the thread that took it and its owner
 * may wait on it again without blocking.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "testsupport/Sandbox.h"

namespace {

TEST(SystemMessages, TextsOfErrorAndResultCodes) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer
    // that receives the text, hence the cast. The caller then owns that memory and releases it
    // with LocalFree.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(n, std::strlen(text));
    LocalFree(text);

    EXPECT_EQ(platform::systemMessage(0x80070057), "The parameter is incorrect.\r\n");
    EXPECT_EQ(platform::systemMessage(0x80040154), "Class not registered\r\n");
    char buffer[8];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 60013, 0, buffer, sizeof buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST(Folders, ApplicationDataIsTheXdgDataFolder) {
    char path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, path), 0);
    EXPECT_EQ(std::string(path), (testsupport::sandboxDir() / "data").string());
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/someone", 1);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, path), 0);
    EXPECT_STREQ(path, "/home/someone/.local/share");
    EXPECT_NE(SHGetFolderPathA(nullptr, 0x7777, nullptr, 0, path), 0);
}

TEST(Processes, StartWithAnArgumentVectorNeverAShell) {
    const auto dir = testsupport::freshDir("spawn");
    // A shell would end the command at the semicolon and run a second one. Passed as one element
    // of the vector, it is just part of the file name.
    const auto marker = dir / "made; touch hacked";
    pid_t child = platform::startProcess("touch", {"touch", marker.string()});
    ASSERT_GT(child, 0);
    EXPECT_EQ(platform::waitProcess(child), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(dir / "hacked"));

    EXPECT_EQ(platform::splitCommandLine(R"(setup.exe "a b" c)"), (std::vector<std::string>{"setup.exe", "a b", "c"}));
    STARTUPINFOA startup;
    PROCESS_INFORMATION info;
    // The command-line parameter is a non-const char pointer, so it gets a string's own buffer and
    // not a literal.
    std::string line;
    EXPECT_FALSE(CreateProcessA((dir / "missing").c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                                nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(NamedMutex, OneObjectPerNameWithinAProcess) {
    HANDLE first = CreateMutexA(nullptr, TRUE, "Local\\nv-test-single");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Creating a name that exists still returns a valid handle; only the last error tells the two
    // cases apart. The TRUE asks for ownership but has no effect on an existing mutex, so the
    // single release below frees it.
    HANDLE second = CreateMutexA(nullptr, TRUE, "Local\\nv-test-single");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "Local\\nv-test-single");
    ASSERT_NE(opened, nullptr);

    DWORD result = WAIT_FAILED;
    // The wait runs on another thread because this one owns the mutex and would get it again at
    // once. Reading the result after join() keeps the two threads from racing on it.
    std::thread other([&] { result = WaitForSingleObject(opened, 50); });
    other.join();
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(first));
    std::thread taker([&] {
        // Released through one handle and taken through another, which shows that both stand for
        // the same object. The thread that took it must also be the one to release it.
        result = WaitForSingleObject(second, 1000);
        ReleaseMutex(second);
    });
    taker.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    for (HANDLE h : {first, second, opened}) CloseHandle(h);
    // The name lasts as long as some handle to it is open, so it can be found no more once all
    // three are closed.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Local\\nv-test-single"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Returns after 20 seconds even if the file never appeared, so callers must check for it
// themselves.
void waitForFile(const std::filesystem::path& file) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(NamedMutex, GlobalNameIsSharedAcrossProcessesAndAbandonedByADeadOwner) {
    // The process id in the name keeps test runs going on at the same time from sharing one mutex.
    const std::string name = "Global\\nv-test-instance-" + std::to_string(::getpid());
    const auto ready = testsupport::freshDir("mutex") / "ready";
    pid_t owner = platform::startProcess(NV_TEST_HELPER, {"helper", "mutex-hold", name, ready.string()});
    ASSERT_GT(owner, 0);
    waitForFile(ready);
    ASSERT_TRUE(std::filesystem::exists(ready));

    // A second instance sees the first.
    HANDLE mine = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(mine, 30), static_cast<DWORD>(WAIT_TIMEOUT));

    ::kill(owner, SIGKILL);
    // Waiting for the killed helper makes sure it is gone before the mutex is tried again.
    platform::waitProcess(owner);
    // WAIT_ABANDONED still hands over ownership, so the release succeeds. It is reported once: the
    // next wait gives the ordinary WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(mine, 5000), static_cast<DWORD>(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(mine));
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    ReleaseMutex(mine);
    CloseHandle(mine);
}

}  // namespace
