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

}  // namespace testsupport

// The first statement of a test body.
#define NV_TEST_IN_OWN_PROCESS()                                                     \
    switch (::testsupport::runInOwnProcess()) {                                      \
        case ::testsupport::OwnProcessResult::InPlace: break;                        \
        case ::testsupport::OwnProcessResult::Passed: return;                        \
        case ::testsupport::OwnProcessResult::Failed:                                \
            FAIL() << "failed in a process of its own (its output is above)";        \
    }
