#include "core/audio/FfmpegInput.h"

#include <sys/stat.h>

namespace aurel::ff {

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
    const int rc = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        return fail(rc);
    if (error)
        *error = 0;
    return InputFormatPtr(raw);
}

} // namespace aurel::ff
