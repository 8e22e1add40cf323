#include "core/audio/FfmpegInput.h"

#include <sys/stat.h>

#include <cerrno>

namespace aurel::ff {

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string localFileUrl(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find(':') == std::string::npos)
        return path;
    return "file:" + path;
}

InputFormatPtr openLocalInput(const std::string& path, int* error)
{
    auto fail = [error](int code) {
        if (error)
            *error = code;
        return InputFormatPtr();
    };
    if (!isRegularFile(path))
        return fail(kNotARegularFile);
    AVFormatContext* raw = nullptr;
    AVDictionary* options = localFileOptions();
    const int rc = avformat_open_input(&raw, localFileUrl(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        return fail(rc);
    if (error)
        *error = 0;
    return InputFormatPtr(raw);
}

bool nameRefused(int error)
{
    // An unknown protocol, one the whitelist refuses (EINVAL), or a name the file
    // protocol did not find although the file is there.
    return error == AVERROR_PROTOCOL_NOT_FOUND || error == AVERROR(EINVAL) || error == AVERROR(ENOENT);
}

} // namespace aurel::ff
