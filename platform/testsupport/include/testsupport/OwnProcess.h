// Tests of what a library keeps for the life of its process (a table
// loaded once, indices handed out in order) need a process that has run
// nothing else. Under CTest every test has one; when a program runs several
// tests, such a test starts with NV_TEST_IN_OWN_PROCESS(), which runs it
// again alone in a child process and takes that result as its own.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

enum class OwnProcessResult { InPlace, Passed, Failed };

// Whether no other test has run in this process before the current one: a
// fixture's set-up that would change the process's state skips it otherwise.
bool firstTestOfProcess();

// InPlace when no other test has run in this process yet.
OwnProcessResult runInOwnProcess();

// InPlace when the process runs no test but the current one.
OwnProcessResult runAloneInProcess();

}  // namespace testsupport

// The first statement of a test body.
#define NV_TEST_IN_OWN_PROCESS()                                                     \
    switch (::testsupport::runInOwnProcess()) {                                      \
        case ::testsupport::OwnProcessResult::InPlace: break;                        \
        case ::testsupport::OwnProcessResult::Passed: return;                        \
        case ::testsupport::OwnProcessResult::Failed:                                \
            FAIL() << "failed in a process of its own (its output is above)";        \
    }

// Tests that change their process for good (move it into a network
// namespace of their own) leave no test after them in it: unless the
// process runs this one test only (as under CTest), the test runs in a
// child, as above.
#define NV_TEST_ALONE_IN_PROCESS()                                                   \
    switch (::testsupport::runAloneInProcess()) {                                    \
        case ::testsupport::OwnProcessResult::InPlace: break;                        \
        case ::testsupport::OwnProcessResult::Passed: return;                        \
        case ::testsupport::OwnProcessResult::Failed:                                \
            FAIL() << "failed in a process of its own (its output is above)";        \
    }

// The same as the first statement of a fixture's SetUp, where the change is
// made; here the test's body is then skipped with a note of the child's
// result.
#define NV_FIXTURE_ALONE_IN_PROCESS()                                                \
    switch (::testsupport::runAloneInProcess()) {                                    \
        case ::testsupport::OwnProcessResult::InPlace: break;                        \
        case ::testsupport::OwnProcessResult::Passed:                                \
            GTEST_SKIP() << "passed in a process of its own (its output is above)";  \
        case ::testsupport::OwnProcessResult::Failed:                                \
            FAIL() << "failed in a process of its own (its output is above)";        \
    }
