#include "core/save/OutputFiles.h"

#include "core/files/StaleFiles.h"
#include "core/save/VerifyLedger.h"
#include "core/text/DecimalDigits.h"
#include "platform/files/PrivateTempDir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>

namespace aurel {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tmp_aurel_";
constexpr int kTemporaryAttempts = 1000;
constexpr int kNameAttempts = 1000; // " (2)" ... " (1000)": beyond that the copy keeps its temporary name
// A running save writes its temporary file within minutes of making it (the measurement
// before the encode) and then steadily, so one untouched for an hour belongs to no save.
constexpr std::chrono::hours kStaleAfter{1};

// Every save of this process takes the next number, so saves running at once on
// several threads never share a temporary file.
std::atomic<unsigned long long> g_tmpSeq{0};

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Renames `from` to `to` only when `to` does not exist; errno EEXIST when it does.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return false;
    // Nor hard links (FAT): the last look and the rename are as close as it gets.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Puts `from` in the place of `to`, which must still be the file `checked` (an earlier
// copy of ours): exchanged first, and put back when what came out is another file.
bool replaceChecked(const std::string& from, const std::string& to, const struct stat& checked)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    struct stat out {};
    if (::lstat(from.c_str(), &out) == 0 && sameInode(out, checked)) {
        ::unlink(from.c_str());
        return true;
    }
    ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
    return false;
}

} // namespace

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

OutputTemporary createOutputTemporary(const std::string& folder, const std::string& outputName)
{
    OutputTemporary temporary;
    const std::string prefix = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "_";
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const std::string path = joinPath(folder, prefix + std::to_string(g_tmpSeq.fetch_add(1)) + "_" + outputName);
        // The copy keeps the mode the user's umask gives a new file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temporary.path = path;
            return temporary;
        }
        temporary.error = errno;
        if (errno != EEXIST)
            return temporary;
    }
    return temporary;
}

bool isOutputTemporaryName(const std::string& fileName)
{
    std::string_view rest(fileName);
    if (rest.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix)
        return false;
    rest.remove_prefix(kTemporaryPrefix.size());
    for (int field = 0; field < 2; ++field) {
        const size_t cut = rest.find('_');
        if (cut == std::string_view::npos || !isDecimalDigits(rest.substr(0, cut)))
            return false;
        rest.remove_prefix(cut + 1);
    }
    return !rest.empty();
}

int sweepStaleSaveFiles(const std::vector<std::string>& outputFolders, std::stop_token stop)
{
    int removed = 0;
    for (const std::string& folder : outputFolders)
        if (!folder.empty())
            removed += removeStaleFiles(folder, isOutputTemporaryName, kStaleAfter, stop);
    if (stop.stop_requested())
        return removed;
    if (const std::string scratch = privateTempDir(); !scratch.empty())
        removed += removeStaleFiles(scratch, isPrivateTemporaryName, kStaleAfter, stop);
    return removed;
}

PlacedCopy placeCopy(const std::string& temporaryPath, const std::string& folder, const std::string& outputName,
                     const std::string& extension, const std::string& sourcePath)
{
    PlacedCopy placed;
    placed.path = temporaryPath;
    struct stat source {};
    const bool sourceKnown = ::stat(sourcePath.c_str(), &source) == 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = joinPath(folder, detail::numberedName(outputName, extension, attempt));
        struct stat st {};
        bool done = false;
        if (::lstat(candidate.c_str(), &st) != 0) {
            if (errno != ENOENT)
                break; // a name the folder cannot hold (too long): no number helps
            done = renameNoReplace(temporaryPath, candidate);
            if (!done && errno != EEXIST)
                break; // the folder refuses the rename itself
        } else {
            const bool own = S_ISREG(st.st_mode) && !(sourceKnown && sameInode(st, source))
                && VerifyLedger::recordsCopy(sourcePath, candidate);
            if (own && replaceChecked(temporaryPath, candidate, st)) {
                done = true;
                placed.replacedOwn = true;
            }
        }
        if (done) {
            placed.placed = true;
            placed.path = candidate;
            placed.tookOtherName = attempt > 0;
            return placed;
        }
    }
    return placed;
}

namespace detail {

std::string numberedName(const std::string& outputName, const std::string& extension, int attempt)
{
    if (attempt == 0)
        return outputName;
    const bool endsInExtension = !extension.empty() && outputName.size() > extension.size()
        && outputName.compare(outputName.size() - extension.size(), extension.size(), extension) == 0;
    std::string ext;
    std::string root = outputName;
    if (endsInExtension) {
        ext = extension;
        root.resize(outputName.size() - extension.size());
    } else if (const size_t dot = outputName.rfind('.'); dot != std::string::npos && dot > 0) {
        ext = outputName.substr(dot);
        root.resize(dot);
    }
    int first = 1;
    if (root.size() > 4 && root.back() == ')') {
        const size_t open = root.rfind(" (");
        if (open != std::string::npos) {
            const std::string digits = root.substr(open + 2, root.size() - open - 3);
            if (isDecimalDigits(digits) && digits.size() < 9) {
                first = std::stoi(digits);
                root.resize(open);
            }
        }
    }
    return root + " (" + std::to_string(first + attempt) + ")" + ext;
}

} // namespace detail
} // namespace aurel
