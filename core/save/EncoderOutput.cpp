#include "core/save/EncoderOutput.h"

#include "core/files/DescriptorIo.h"
#include "core/save/EncoderCandidates.h"
#include "platform/audio/FfmpegPtr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace aurel {
namespace {

namespace fs = std::filesystem;

constexpr int kIoBufferBytes = 1 << 16;

fs::path fsPath(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

void removeFile(const std::string& path)
{
    if (path.empty())
        return;
    std::error_code ec;
    fs::remove(fsPath(path), ec);
}

// The muxer's writes and seeks on the temporary file's descriptor (`opaque` points to
// it). The FLAC and MP4 muxers seek back to complete their headers.
int writeToDescriptor(void* opaque, uint8_t* data, int size)
{
    const int fd = *static_cast<const int*>(opaque);
    if (size < 0 || !fdio::writeAll(fd, data, size_t(size)))
        return AVERROR(errno ? errno : EIO);
    return size;
}

int64_t seekDescriptor(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<const int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// errno values are small positive numbers; FFmpeg's own codes are four-letter tags.
constexpr int kLargestErrno = 4095;

} // namespace

int systemErrorOf(int averror)
{
    return averror < 0 && -averror <= kLargestErrno ? -averror : 0;
}

bool EncoderOutput::open(const std::string& path)
{
    release();
    error_ = 0;
    // Paths are bytes here, so there is no second spelling of the name to try: a name
    // FFmpeg will not take is written to a temporary file and copied over by commit.
    if (openByName(path) || openTemporary(path)) {
        path_ = path;
        return true;
    }
    release();
    return false;
}

bool EncoderOutput::openByName(const std::string& path)
{
    // FFmpeg's file protocol only: a name that reads like another protocol ("name:rest")
    // fails here and goes the temporary way.
    AVDictionary* options = ff::localFileOptions();
    const int rc = avio_open2(&io_, path.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        io_ = nullptr;
        return false;
    }
    return true;
}

bool EncoderOutput::openTemporary(const std::string& path)
{
    // Keyed by the path and the steady clock, so that every save gets a name of its own.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    temporary_ = TemporaryFile::create("aurele_", path + std::to_string(ticks),
                                       detail::temporaryExtension(extensionOf(path)));
    if (!temporary_.valid())
        return false;
    fd_ = temporary_.takeDescriptor(); // open for reading and writing
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return false;
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 1, &fd_, nullptr, &writeToDescriptor, &seekDescriptor);
    if (!io_) {
        av_free(buffer);
        return false;
    }
    return true;
}

AVIOContext* EncoderOutput::context() const
{
    return io_;
}

bool EncoderOutput::close()
{
    bool ok = true;
    if (io_) {
        if (fd_ >= 0) {
            avio_flush(io_);
            ok = io_->error == 0;
            noteError(systemErrorOf(io_->error));
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        } else {
            ok = io_->error == 0;
            noteError(systemErrorOf(io_->error));
            const int closed = avio_closep(&io_);
            noteError(systemErrorOf(closed));
            ok = closed >= 0 && ok;
        }
        io_ = nullptr;
    }
    if (fd_ >= 0) {
        if (::close(fd_) != 0) {
            noteError(errno);
            ok = false;
        }
        fd_ = -1;
    }
    return ok;
}

int EncoderOutput::error() const
{
    if (error_ == 0 && io_)
        return systemErrorOf(io_->error);
    return error_;
}

void EncoderOutput::noteError(int error)
{
    if (error_ == 0)
        error_ = error;
}

std::string EncoderOutput::writtenPath() const
{
    return temporary_.valid() ? temporary_.path() : path_;
}

bool EncoderOutput::commit(bool keep)
{
    if (!temporary_.valid())
        return true;
    bool ok = true;
    if (keep) {
        std::error_code ec;
        const fs::path destination = fsPath(path_);
        fs::remove(destination, ec);
        ec.clear();
        fs::copy_file(fsPath(temporary_.path()), destination, fs::copy_options::overwrite_existing, ec);
        ok = !ec;
        if (ec && ec.category() == std::generic_category())
            noteError(ec.value());
    }
    temporary_.remove();
    return ok;
}

void EncoderOutput::discard()
{
    // open truncated or created the file of that name: what is left of it is no song.
    const bool named = io_ != nullptr && !temporary_.valid();
    const std::string path = path_;
    release();
    if (named)
        removeFile(path);
}

void EncoderOutput::release()
{
    close();
    temporary_.remove();
    path_.clear();
}

} // namespace aurel
