/*
 * Fills a folder with paths that cannot be opened as songs and pairs each with the OpenFailure
 * expected for it. The folder must exist beforehand.
 */
#include "tests/support/UnopenableFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace aurel::test {

std::vector<UnopenableFile> makeUnopenableFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    const std::string base = folder + "/";
    // Takes the errors of the link and folder calls, which would otherwise throw, for instance
    // when an entry exists already. It is not looked at afterwards.
    std::error_code ec;
    auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };

    std::vector<UnopenableFile> files;
    files.push_back({"missing", base + "missing.flac", OpenFailure::NotFound});
    fs::create_symlink(base + "gone.flac", base + "dangling.flac", ec);
    files.push_back({"link to nothing", base + "dangling.flac", OpenFailure::NotFound});
    fs::create_directory(base + "folder.flac", ec);
    files.push_back({"folder", base + "folder.flac", OpenFailure::NotRegularFile});
    // A link may be made before its target exists, so the two can point at each other.
    fs::create_symlink(base + "loop-b.mp3", base + "loop-a.mp3", ec);
    fs::create_symlink(base + "loop-a.mp3", base + "loop-b.mp3", ec);
    files.push_back({"link loop", base + "loop-a.mp3", OpenFailure::NotRegularFile});
    write(base + "empty.mp3", "");
    files.push_back({"empty", base + "empty.mp3", OpenFailure::Empty});
    // Root can read a file whatever its mode, so for root this case is left out of the list.
    if (::geteuid() != 0) {
        write(base + "locked.flac", std::string(4096, 'x'));
        ::chmod((base + "locked.flac").c_str(), 0);
        files.push_back({"no read permission", base + "locked.flac", OpenFailure::NoPermission});
    }
    write(base + "garbage.ncm", std::string(8192, '\x5a'));
    files.push_back({"no audio inside", base + "garbage.ncm", OpenFailure::Undecodable});
    return files;
}

} // namespace aurel::test
