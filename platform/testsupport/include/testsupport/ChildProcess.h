// Entry points of child processes: a test that needs a second process runs
// its own program again, with one test of a suite whose name ends in
// "Child". Such suites run only in a process started with these arguments;
// the program never runs or lists them by itself, so CTest does not see
// them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The argument vector (program first) that runs test (Suite.Name) of the
// program in a child process.
inline std::vector<std::string> childArguments(const std::string& program, const std::string& test) {
    return {program, "--gtest_filter=" + test, "--nv-child"};
}

}  // namespace testsupport
