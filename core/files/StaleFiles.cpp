/*
 * Sweeps one folder for old files and decides by form alone whether a name belongs to the
 * program's private temporary files. The sweep leaves the choice of names to its caller's
 * predicate, and isPrivateTemporaryName can serve as that predicate. A name only nominates an
 * entry; file type, owner and age must also agree before it is deleted.
 */
#include "core/files/StaleFiles.h"

#include "core/text/DecimalDigits.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <string_view>

namespace aurel {
namespace {

constexpr size_t kHashDigits = 16;
// Must match the limit in TemporaryFile.cpp: if that one grew alone, files with longer extensions
// would never be recognised here.
constexpr size_t kMaxExtensionBytes = 8; // dot included, as TemporaryFile keeps it
constexpr std::array<std::string_view, 3> kTemporaryPrefixes = {"aurel_", "aureld_", "aurele_"};
constexpr std::string_view kSegmentPrefix = "aurel_seg_";
constexpr std::string_view kSegmentExtension = ".wav";
constexpr int kSegmentFields = 4;

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isTemporaryFileName(std::string_view name)
{
    // No prefix begins another, so at most one can match. "aurel_0123456789abcdef.mp3" passes;
    // "aurel_seg_..." fails here because "s" is no hexadecimal digit, and is left to
    // isSegmentName.
    for (std::string_view prefix : kTemporaryPrefixes) {
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        const std::string_view rest = name.substr(prefix.size());
        if (rest.size() < kHashDigits)
            continue;
        bool hex = true;
        for (size_t i = 0; i < kHashDigits; ++i)
            hex = hex && isLowerHex(rest[i]);
        const std::string_view extension = rest.substr(kHashDigits);
        if (hex && (extension.empty()
                    || (extension[0] == '.' && extension.size() <= kMaxExtensionBytes
                        && extension.find('/') == std::string_view::npos)))
            return true;
    }
    return false;
}

bool isSegmentName(std::string_view name)
{
    if (name.substr(0, kSegmentPrefix.size()) != kSegmentPrefix || name.size() <= kSegmentExtension.size()
        || name.substr(name.size() - kSegmentExtension.size()) != kSegmentExtension)
        return false;
    // The length cannot wrap below zero: the prefix contains no ".", so it cannot overlap ".wav"
    // in a name that passed both tests.
    std::string_view fields =
        name.substr(kSegmentPrefix.size(), name.size() - kSegmentPrefix.size() - kSegmentExtension.size());
    for (int i = 0; i < kSegmentFields; ++i) {
        // The first three fields end at an underscore and the last takes all that is left.
        // "12_0_345_678" is cut into 12, 0, 345 and 678; "12_0_345" fails at the third field,
        // which finds no underscore.
        const size_t cut = i + 1 < kSegmentFields ? fields.find('_') : fields.size();
        if (cut == std::string_view::npos || !isDecimalDigits(fields.substr(0, cut)))
            return false;
        fields.remove_prefix(i + 1 < kSegmentFields ? cut + 1 : cut);
    }
    return fields.empty();
}

} // namespace

int removeStaleFiles(const std::string& folder, const std::function<bool(const std::string& name)>& ours,
                     std::chrono::seconds maxAge, std::stop_token stop)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(dirFd);
    // Only a successful fdopendir takes over the descriptor, so it is closed by hand here and by
    // closedir later.
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (!stop.stop_requested()) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (!ours(name))
            continue;
        // Looked at and removed by name inside the folder opened above, never through a
        // link: a link of such a name is left, and so is what it points to.
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        // A file exactly maxAge old stays: with 3600 seconds, an age of 3601 is the first to go. A
        // modification time in the future gives a negative age and stays too.
        if (now - st.st_mtime <= maxAge.count())
            continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool isPrivateTemporaryName(const std::string& name)
{
    return isTemporaryFileName(name) || isSegmentName(name);
}

} // namespace aurel
