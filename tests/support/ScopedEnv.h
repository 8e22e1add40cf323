#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace aurel::test {

// Sets an environment variable (nullptr: unsets it) until the end of the scope, then
// puts back what was there. The code under test reads its switches on every call, so
// a test can change them between calls. Not thread-safe: set it on the test's thread
// before starting any worker that reads the environment.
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
    ~ScopedEnv()
    {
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
};

} // namespace aurel::test
