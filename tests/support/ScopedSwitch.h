#pragma once

#include "core/config/DeveloperSwitches.h"
#include "tests/support/ScopedEnv.h"

namespace aurel::test {

// Sets a developer switch's variable (nullptr: unsets it) until the end of the scope and
// loads the process's switches again (loadSwitches), so that the code under test sees
// it; at the end puts the variable back and loads them again, so that the switches are
// once more what the environment says, also when several of these end in any order.
//
// The code reads the switches, never the environment: a test that changes a switch with
// ScopedEnv alone changes nothing. The variable changes as with ScopedEnv (on the test's
// thread, before starting a worker that reads the environment); the switches may be
// read on any thread meanwhile, and a reader sees them before or after the change.
class ScopedSwitch {
public:
    ScopedSwitch(const char* name, const char* value) : env_(name, value) { loadSwitches(); }
    ~ScopedSwitch()
    {
        env_.restore();
        loadSwitches();
    }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;

private:
    ScopedEnv env_;
};

} // namespace aurel::test
