/*
 * Patches a FLAC header in place: the name, the count and the magic are checked and the whole
 * block is read before anything is written, so a failed check or short read leaves the file
 * untouched.
 */
#include "core/save/FlacHeaderRepair.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace aurel::detail {
namespace {

constexpr int64_t kFlacMaxSamples = (int64_t(1) << 36) - 1; // the STREAMINFO field's width

bool endsWithFlac(const std::string& path)
{
    // At least one character must stand before the five of the extension.
    if (path.size() < 6)
        return false;
    std::string tail = path.substr(path.size() - 5);
    for (char& ch : tail)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".flac";
}

} // namespace

void repairFlacSampleCount(const std::string& path, int64_t samples)
{
    if (!endsWithFlac(path) || samples <= 0 || samples > kFlacMaxSamples)
        return;
    const std::filesystem::path native(std::u8string(path.begin(), path.end()));
    // This mode keeps the existing bytes and fails on a missing file instead of creating one.
    std::fstream file(native, std::ios::in | std::ios::out | std::ios::binary);
    if (!file)
        return;
    char magic[4] = {};
    if (!file.read(magic, 4) || std::memcmp(magic, "fLaC", 4) != 0)
        return;
    // The 4 magic bytes and a 4-byte block header come first.
    constexpr std::streamoff kStreamInfoOffset = 8;
    unsigned char info[34] = {};
    file.seekg(kStreamInfoOffset);
    if (!file.read(reinterpret_cast<char*>(info), sizeof info))
        return;
    // Bytes 10..17 of STREAMINFO: 20 bits rate, 3 bits channels, 5 bits depth, then the
    // 36-bit total. Only the total changes.
    uint64_t packed = 0;
    for (int i = 10; i < 18; ++i)
        packed = (packed << 8) | info[i];
    // With 44100 Hz, stereo, 16 bits and 1000000 samples, 0x0AC442F000000000 becomes
    // 0x0AC442F0000F4240.
    packed = (packed & ~uint64_t(kFlacMaxSamples)) | uint64_t(samples);
    for (int i = 17; i >= 10; --i) {
        info[i] = static_cast<unsigned char>(packed & 0xff);
        packed >>= 8;
    }
    // The read left the shared file position at byte 42, so it must go back before the write.
    file.seekp(kStreamInfoOffset);
    file.write(reinterpret_cast<const char*>(info), sizeof info);
    file.flush();
}

} // namespace aurel::detail
