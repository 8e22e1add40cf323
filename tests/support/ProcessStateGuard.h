#pragma once

#include "core/config/DeveloperSwitches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace aurel::test {

// Watches that every test leaves the process as it found it: the environment, the
// working folder and the loaded developer switches after a test (and after a test
// suite's own set-up and tear-down) are the ones before it, and the switches are still
// what the environment says (loadSwitches() would change nothing). A test that changes
// them for good would change what the tests after it in the same process see, so a
// program run whole would test something else than ctest, which runs each test alone.
//
// A change is printed with the test's name and counted; the program then exits with a
// failure (see `failures`), whatever the tests' own results.
class ProcessStateGuard : public ::testing::EmptyTestEventListener {
public:
    void OnTestSuiteStart(const ::testing::TestSuite& suite) override;
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override;
    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

    int failures() const { return failures_; }

private:
    struct Snapshot {
        std::map<std::string, std::string> environment;
        std::string workingFolder;
        DeveloperSwitches switches;
    };
    static Snapshot take();
    // Prints what differs between `before` and now for `who`; true when nothing does.
    bool compare(const Snapshot& before, const std::string& who);

    Snapshot suiteStart_;
    Snapshot testStart_;
    int failures_ = 0;
};

} // namespace aurel::test
