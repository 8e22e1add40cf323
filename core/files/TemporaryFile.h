#pragma once

#include <string>
#include <string_view>

namespace aurel {

// A file of this user's own in the private temporary folder (privateTempDir), named
// "<prefix><16 lower-case hexadecimal digits><extension>". The digits are the 64-bit
// FNV-1a hash of a key the caller chooses; the extension is the original's when it has
// at most 8 bytes, dot included. Each caller names its files by its own prefix: "aurel_"
// the decoder, "aureld_" the pitch detector, "aurele_" the encoder.
//
// The file is created exclusively with mode 0600: an existing file or link of the name
// is never followed, reused or overwritten. When the name is taken (the copy another
// decoder holds of the same song, or anything else left there) the key followed by "#1",
// "#2", ... names a variant, so two holders never share a file and one removing its own
// never takes the other's away.
//
// The object owns the file: destroying it, or remove(), deletes it. Move-only; one
// thread uses an object at a time.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // A new empty file, open for reading and writing (see takeDescriptor). Not valid
    // when no private folder or no free name can be had.
    static TemporaryFile create(std::string_view prefix, const std::string& key, const std::string& extension);
    // A copy of the regular file `sourcePath` (UTF-8), keyed by that path followed by
    // the file's size in decimal and keeping its extension. Not valid when the source is
    // missing or no regular file (a FIFO is never read) or the copy fails; a partial copy
    // is removed.
    static TemporaryFile copyOf(std::string_view prefix, const std::string& sourcePath);

    bool valid() const { return !path_.empty(); }
    // UTF-8; empty when not valid.
    const std::string& path() const { return path_; }
    // The descriptor create opened; the caller owns it from now on. -1 when there is
    // none (a copy's descriptor is closed once the copy is complete).
    int takeDescriptor();
    // Deletes the file now, ignoring errors; the object is then not valid.
    void remove();

private:
    std::string path_;
    int fd_ = -1;
};

namespace detail {

// 64-bit FNV-1a over `bytes`, from the starting value 0x14650fb0739d0383 with the prime
// 0x100000001b3.
unsigned long long temporaryNameHash(const std::string& bytes);
// "<prefix><16 hexadecimal digits of the hash of key><extension>".
std::string temporaryName(std::string_view prefix, const std::string& key, const std::string& extension);
// The extension of a file name as a temporary name keeps it: from its last "." on,
// empty when there is none or when it is longer than 8 bytes.
std::string temporaryExtension(const std::string& fileName);

} // namespace detail
} // namespace aurel
