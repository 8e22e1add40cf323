/*
 * Takes a snapshot of the process state when a suite or a test starts and compares it with a fresh
 * one at the end. Differences go to stderr, and a comparison that finds any adds one to the
 * failure count. Tests run inside their suite, so the two starting snapshots are kept apart.
 */
#include "tests/support/ProcessStateGuard.h"

#include <cstdio>
#include <unistd.h>

extern char** environ;

namespace aurel::test {

ProcessStateGuard::Snapshot ProcessStateGuard::take()
{
    Snapshot now;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string line(*entry);
        // Split at the first '=' only: "A=b=c" is the variable A with the value "b=c".
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            now.environment[line] = {};
        else
            now.environment[line.substr(0, equals)] = line.substr(equals + 1);
    }
    char folder[4096];
    if (::getcwd(folder, sizeof folder))
        now.workingFolder = folder;
    now.switches = switches();
    return now;
}

bool ProcessStateGuard::compare(const Snapshot& before, const std::string& who)
{
    const Snapshot now = take();
    bool same = true;
    auto report = [&](const std::string& what) {
        std::fprintf(stderr, "[process state] %s left %s changed\n", who.c_str(), what.c_str());
        same = false;
    };
    for (const auto& [name, value] : before.environment) {
        const auto it = now.environment.find(name);
        if (it == now.environment.end())
            report("the environment variable " + name + " (unset, was \"" + value + "\")");
        else if (it->second != value)
            report("the environment variable " + name + " (\"" + it->second + "\", was \"" + value + "\")");
    }
    // The loop above has covered unset and changed variables; this one looks only for new names,
    // so none is reported twice.
    for (const auto& [name, value] : now.environment)
        if (!before.environment.count(name))
            report("the environment variable " + name + " (set to \"" + value + "\")");
    if (now.workingFolder != before.workingFolder)
        report("the working folder (" + now.workingFolder + ", was " + before.workingFolder + ")");
    if (!(now.switches == before.switches))
        report("the developer switches");
    // This does not depend on `before`: a mismatch that lasts is reported at every comparison
    // until the switches are loaded again.
    if (!(now.switches == DeveloperSwitches::fromEnvironment()))
        report("the developer switches different from what the environment says (a switch set without ScopedSwitch)");
    std::fflush(stderr);
    if (!same)
        ++failures_;
    return same;
}

void ProcessStateGuard::OnTestSuiteStart(const ::testing::TestSuite&)
{
    suiteStart_ = take();
}

void ProcessStateGuard::OnTestSuiteEnd(const ::testing::TestSuite& suite)
{
    // A change that a test left and nothing undid shows up here again, so failures_ counts failed
    // comparisons, not separate changes.
    compare(suiteStart_, std::string("the test suite ") + suite.name());
}

void ProcessStateGuard::OnTestStart(const ::testing::TestInfo&)
{
    testStart_ = take();
}

void ProcessStateGuard::OnTestEnd(const ::testing::TestInfo& test)
{
    compare(testStart_, std::string("the test ") + test.test_suite_name() + "." + test.name());
}

} // namespace aurel::test
