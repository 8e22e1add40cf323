/*
 * Creates, copies and deletes temporary files whose lifetime is bound to one object. The path
 * marks ownership of the file and the descriptor is tracked separately, so a caller can take the
 * descriptor while the object still deletes the file. Cleanup, moves and failed copies all rely on
 * remove() leaving an empty state.
 */
#include "core/files/TemporaryFile.h"

#include "core/files/DescriptorIo.h"
#include "platform/files/PrivateTempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace aurel {
namespace {

constexpr size_t kMaxExtensionBytes = 8; // dot included
constexpr int kNameAttempts = 64;

} // namespace

TemporaryFile::~TemporaryFile()
{
    remove();
}

// Exchanging rather than moving guarantees the source an empty path and -1, so its destructor
// deletes nothing.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1))
{
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    // Without this test, self-assignment would delete the file it is meant to keep.
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TemporaryFile TemporaryFile::create(std::string_view prefix, const std::string& key, const std::string& extension)
{
    TemporaryFile file;
    const std::string folder = privateTempDir();
    if (folder.empty())
        return file;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The names tried come from key, key#1 up to key#63.
        const std::string variant = attempt == 0 ? key : key + "#" + std::to_string(attempt);
        const std::string path = folder + "/" + detail::temporaryName(prefix, variant, extension);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file.path_ = path;
            file.fd_ = fd;
            return file;
        }
        // Only a taken name is worth another try; a full disk or a denied folder would refuse the
        // next name as well.
        if (errno != EEXIST)
            return file;
    }
    return file;
}

TemporaryFile TemporaryFile::copyOf(std::string_view prefix, const std::string& sourcePath)
{
    // Non-blocking, so that a FIFO is looked at, not waited on; it has no effect on the
    // reads of a regular file.
    const int in = ::open(sourcePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return {};
    struct stat st {};
    // Checked on the open descriptor, so the file examined is the one that is read, even if the
    // path is replaced meanwhile.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return {};
    }
    const auto slash = sourcePath.rfind('/');
    // Only the last path component may supply the extension: "/music.d/song" has none, although
    // its folder contains a dot.
    const std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    TemporaryFile copy = create(prefix, sourcePath + std::to_string((long long)st.st_size),
                                detail::temporaryExtension(name));
    if (!copy.valid()) {
        ::close(in);
        return copy;
    }
    const int out = copy.takeDescriptor();
    bool ok = fdio::copyAll(in, out);
    ::close(in);
    // The close stands first so that it runs even after a failed copy. It can also report a late
    // write error, which makes the copy fail.
    ok = ::close(out) == 0 && ok;
    if (!ok)
        copy.remove();
    return copy;
}

int TemporaryFile::takeDescriptor()
{
    return std::exchange(fd_, -1);
}

// May be called repeatedly. A descriptor already handed out is not closed here, but its file still
// loses its name.
void TemporaryFile::remove()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

namespace detail {

unsigned long long temporaryNameHash(const std::string& bytes)
{
    unsigned long long hash = 0x14650fb0739d0383ULL;
    // Unsigned bytes keep values from 0x80 up from being sign-extended into the high bits of the
    // hash.
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string temporaryName(std::string_view prefix, const std::string& key, const std::string& extension)
{
    // Sixteen digits and the terminating zero; the padding keeps small hashes at the full width
    // isPrivateTemporaryName demands.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", temporaryNameHash(key));
    return std::string(prefix) + digits + extension;
}

std::string temporaryExtension(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = fileName.substr(dot);
    return extension.size() > kMaxExtensionBytes ? std::string() : extension;
}

} // namespace detail
} // namespace aurel
