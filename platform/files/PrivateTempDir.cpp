/*
 * Creates or reuses one directory per user id and returns its path once type, owner and mode pass;
 * a failed step gives an empty string.
 */
#include "platform/files/PrivateTempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace aurel {

std::string privateTempDir()
{
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return {};
    const std::string dir = (base / ("aurel-" + std::to_string(::getuid()))).string();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st{};
    // lstat looks at a symbolic link itself, so a link fails the directory test.
    if (::lstat(dir.c_str(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // mkdir leaves an existing directory's mode alone: 0755 & 077 is 055, so chmod cuts it to
    // 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return {};
    return dir;
}

} // namespace aurel
