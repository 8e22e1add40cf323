#include "core/audio/SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace aurel {

OpenFailure sourceFileProblem(const std::string& path)
{
    if (path.empty())
        return OpenFailure::NotFound;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ELOOP)
            return OpenFailure::NotRegularFile;
        if (errno == EACCES)
            return OpenFailure::NoPermission;
        return OpenFailure::NotFound;
    }
    if (!S_ISREG(st.st_mode))
        return OpenFailure::NotRegularFile;
    // The permission bits alone do not tell (ACLs, a read-only mount is still readable,
    // root reads anything): try it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? OpenFailure::NoPermission : OpenFailure::None;
    ::close(fd);
    return st.st_size == 0 ? OpenFailure::Empty : OpenFailure::None;
}

} // namespace aurel
