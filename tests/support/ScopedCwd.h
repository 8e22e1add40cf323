#pragma once

#include <filesystem>
#include <system_error>

namespace aurel::test {

// Makes `folder` the working folder until the end of the scope, then returns to the one
// before, also when an assertion ends the test early. Not thread-safe: the working
// folder belongs to the whole process.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& folder)
    {
        std::error_code ec;
        old_ = std::filesystem::current_path(ec);
        if (!ec) {
            std::filesystem::current_path(folder, ec);
            entered_ = !ec;
        }
    }
    ~ScopedCwd()
    {
        if (entered_) {
            std::error_code ec;
            std::filesystem::current_path(old_, ec);
        }
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

    // False when the folder could not be entered (the working folder is then unchanged).
    bool entered() const { return entered_; }

private:
    std::filesystem::path old_;
    bool entered_ = false;
};

} // namespace aurel::test
