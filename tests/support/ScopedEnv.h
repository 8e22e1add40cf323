#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace aurel::test {

// Sets an environment variable (nullptr: unsets it) until the end of the scope, then
// puts back what was there. For the player's own developer switches (AUREL_*), which
// the code reads from the loaded switches and not from the environment, use
// ScopedSwitch. Not thread-safe: set it on the test's thread before starting any worker
// that reads the environment.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() { restore(); }

    // Puts back what was there now, before the end of the scope; once only.
    void restore()
    {
        if (restored_)
            return;
        restored_ = true;
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
    bool restored_ = false;
};

} // namespace aurel::test
