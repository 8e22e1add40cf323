/*
 * Finds the lyrics and basic tags that belong to an audio file, and can write those lyrics beside
 * another one. Lyrics come from a sidecar file next to the audio if there is a usable one, else
 * from the tags inside the file. Loading parses the text into lines, while saving passes it on as
 * text. Tag values that are not valid UTF-8 are converted from GBK before use.
 */
#include "core/lyrics/LocalLyrics.h"

#include "core/audio/FfmpegInput.h"
#include "core/files/DescriptorIo.h"
#include "core/files/ReplaceFile.h"
#include "platform/audio/FfmpegPtr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

namespace aurel::lyrics {
namespace {

// Tried in this order. Names are compared as the file system does it, so where case matters a
// spelling such as ".lRC" is not found.
constexpr const char* kSidecarExtensions[] = {".lrc", ".LRC", ".Lrc"};

constexpr const char* kKeys[] = {"LYRICS", "lyrics", "UNSYNCEDLYRICS", "UNSYNCED LYRICS", "unsyncedlyrics",
                                 "USLT",   "uslt",   "©lyr",           "LYRIC",           "lyric"};
// FFmpeg names an ID3 USLT frame "lyrics-" plus its language (and description).
constexpr const char* kLyricsKeyPrefix = "lyrics-";

constexpr const char* kTitleKeys[] = {"title", "TIT2", "©nam", "TITLE"};
// The order is the priority: album_artist is used only when the tags looked in have no other
// artist value.
constexpr const char* kArtistKeys[] = {"artist", "TPE1", "©ART", "ARTIST", "album_artist"};
constexpr const char* kAlbumKeys[] = {"album", "TALB", "©alb", "ALBUM"};

constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

bool startsWithBom(const std::string& s)
{
    // The casts are needed because char may be signed, and byte 0xEF would then compare as a
    // negative number.
    return s.size() >= 3 && static_cast<unsigned char>(s[0]) == kUtf8Bom[0]
        && static_cast<unsigned char>(s[1]) == kUtf8Bom[1] && static_cast<unsigned char>(s[2]) == kUtf8Bom[2];
}

std::string trimRight(const std::string& s)
{
    size_t end = s.size();
    // Removes the '\r' that splitting CRLF text at '\n' leaves behind; leading spaces stay.
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r'))
        --end;
    return s.substr(0, end);
}

std::string gbkRepaired(const std::string& value)
{
    // Valid UTF-8 is never converted, since reading it as GBK would garble it.
    if (value.empty() || detail::validUtf8(value))
        return value;
    return detail::cpToUtf8(value, detail::kCodePageGbk);
}

// Header only: the tags and durations the container states, without probing streams.
ff::InputFormatPtr openHeader(const std::string& path)
{
    return ff::openLocalInput(path);
}

const AVDictionary* firstAudioStreamTags(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return input->streams[i]->metadata;
    return nullptr;
}

// The first non-empty value among the entries that `key` matches with `flags`.
std::string firstNonEmpty(const AVDictionary* dict, const char* key, int flags)
{
    const AVDictionaryEntry* e = nullptr;
    // Passing the previous entry back in continues the search after it, so an empty value does not
    // hide a filled one under the same key.
    while ((e = av_dict_get(dict, key, e, flags)) != nullptr)
        if (e->value && *e->value)
            return e->value;
    return {};
}

// Each key in order, first matched with its exact case, then without regard to case.
std::string lookupKeys(const AVDictionary* dict, std::span<const char* const> keys)
{
    if (!dict)
        return {};
    for (const char* key : keys) {
        // Both passes run for one key before the next key is tried: with "Title" and "TIT2"
        // present, "title" matches "Title" without regard to case and TIT2 is not reached.
        std::string value = firstNonEmpty(dict, key, AV_DICT_MATCH_CASE);
        if (value.empty())
            value = firstNonEmpty(dict, key, 0);
        if (!value.empty())
            return value;
    }
    return {};
}

std::string lookupLyrics(const AVDictionary* dict)
{
    std::string value = lookupKeys(dict, kKeys);
    if (value.empty() && dict)
        value = firstNonEmpty(dict, kLyricsKeyPrefix, AV_DICT_IGNORE_SUFFIX);
    return value;
}

// The container's tags first; Ogg and Opus files keep theirs on the audio stream.
template <typename Lookup>
std::string lookupInFile(const AVFormatContext* input, Lookup lookup)
{
    std::string value = lookup(input->metadata);
    // The stream's tags may be null when there is no audio stream; the lookups return an empty
    // string for that.
    if (value.empty())
        value = lookup(firstAudioStreamTags(input));
    return value;
}

bool isExistingNonDirectory(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a link to a lyric file is accepted, while a dangling link or a folder
    // named like one is not.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

} // namespace

std::string findSidecarLrc(const std::string& audioPath)
{
    const size_t sep = lastSeparator(audioPath);
    // Keeps its trailing separator, so folder, stem and extension can simply be joined; a bare
    // file name gives an empty folder.
    const std::string folder = sep == std::string::npos ? std::string() : audioPath.substr(0, sep + 1);
    const std::string name = sep == std::string::npos ? audioPath : audioPath.substr(sep + 1);

    std::vector<std::string> stems;
    const size_t dot = name.rfind('.');
    stems.push_back(dot == std::string::npos ? name : name.substr(0, dot));
    // A second extension may belong to the audio name: "song.flac.mp3" is tried as "song.flac"
    // first, then as "song". The fuller stem goes first because it is the closer match.
    if (const size_t inner = stems.front().rfind('.'); inner != std::string::npos)
        stems.push_back(stems.front().substr(0, inner));

    for (const std::string& stem : stems) {
        for (const char* ext : kSidecarExtensions) {
            const std::string candidate = folder + stem + ext;
            if (isExistingNonDirectory(candidate))
                return candidate;
        }
    }
    return {};
}

std::string readEmbeddedLyrics(const std::string& audioPath)
{
    const ff::InputFormatPtr input = openHeader(audioPath);
    if (!input)
        return {};
    // The lookup returns a copy, so the text outlives the input, which closes on return.
    return lookupInFile(input.get(), [](const AVDictionary* d) { return lookupLyrics(d); });
}

// True means a title or an artist was found. The album and the duration are filled in even when
// the result is false, provided the file opened.
bool readTags(const std::string& audioPath, Tags& out)
{
    out = Tags{};
    const ff::InputFormatPtr input = openHeader(audioPath);
    if (!input)
        return false;

    out.title = lookupInFile(input.get(), [](const AVDictionary* d) { return lookupKeys(d, kTitleKeys); });
    out.artist = lookupInFile(input.get(), [](const AVDictionary* d) { return lookupKeys(d, kArtistKeys); });
    out.album = lookupInFile(input.get(), [](const AVDictionary* d) { return lookupKeys(d, kAlbumKeys); });

    // FFmpeg marks an unknown duration with a negative value, which this test rejects. Known ones
    // count in units of 1/AV_TIME_BASE second: 215000000 becomes 215 s.
    if (input->duration > 0) {
        out.durationSec = double(input->duration) / double(AV_TIME_BASE);
    } else {
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* st = input->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || st->duration <= 0)
                continue;
            if (st->time_base.den > 0)
                out.durationSec = double(st->duration) * st->time_base.num / st->time_base.den;
            // The first audio stream with a positive duration decides; later ones are not looked
            // at.
            break;
        }
    }

    out.title = gbkRepaired(out.title);
    out.artist = gbkRepaired(out.artist);
    out.album = gbkRepaired(out.album);
    return !out.title.empty() || !out.artist.empty();
}

bool loadForAudio(const std::string& audioPath, std::vector<Line>& lines, std::string* source)
{
    lines.clear();
    if (source)
        source->clear();
    if (audioPath.empty())
        return false;

    // A sidecar that cannot be read, is empty or yields no lines does not end the search: control
    // falls through to the embedded lyrics.
    if (const std::string sidecar = findSidecarLrc(audioPath); !sidecar.empty()) {
        bool ok = false;
        const std::string text = readTextSmart(sidecar, &ok);
        if (ok && !text.empty()) {
            lines = parseLrc(text);
            if (!lines.empty()) {
                if (source)
                    *source = "lrc";
                return true;
            }
        }
    }

    const std::string value = gbkRepaired(readEmbeddedLyrics(audioPath));
    if (value.empty())
        return false;
    lines = parseLrc(value);
    // Text without usable timing becomes plain lines, all at time 0, with blank ones left out:
    // "a\r\n\nb" gives "a" and "b".
    if (lines.empty()) {
        size_t start = 0;
        // At start == size the last piece is empty and is skipped; start then becomes size + 1,
        // which ends the loop.
        while (start <= value.size()) {
            size_t end = value.find('\n', start);
            if (end == std::string::npos)
                end = value.size();
            const std::string piece = trimRight(value.substr(start, end - start));
            if (!piece.empty())
                lines.push_back(Line{0, piece});
            start = end + 1;
        }
    }
    if (lines.empty())
        return false;
    if (source)
        *source = "embedded";
    return true;
}

// Unlike loadForAudio, this takes a sidecar's text even if no line can be parsed from it.
std::string lyricsTextForSave(const std::string& audioPath)
{
    if (audioPath.empty())
        return {};
    if (const std::string sidecar = findSidecarLrc(audioPath); !sidecar.empty()) {
        bool ok = false;
        std::string text = readTextSmart(sidecar, &ok);
        if (ok && !text.empty()) {
            if (startsWithBom(text))
                text.erase(0, 3);
            return text;
        }
    }
    return gbkRepaired(readEmbeddedLyrics(audioPath));
}

bool writeSidecarLrcFromSource(const std::string& sourceAudio, const std::string& destinationAudio,
                               ExistingSidecar existing)
{
    if (sourceAudio.empty() || destinationAudio.empty())
        return false;
    // Fetched before the destination is touched, so a song without lyrics leaves no empty file
    // behind.
    std::string text = lyricsTextForSave(sourceAudio);
    if (text.empty())
        return false;

    const size_t sep = lastSeparator(destinationAudio);
    const size_t dot = destinationAudio.rfind('.');
    // A dot counts only after the last separator: "/out/v1.2/song" has no extension and becomes
    // "/out/v1.2/song.lrc", while "/out/song.flac" becomes "/out/song.lrc".
    const bool hasExtension = dot != std::string::npos && (sep == std::string::npos || dot > sep);
    const std::string sidecar = (hasExtension ? destinationAudio.substr(0, dot) : destinationAudio) + ".lrc";

    if (startsWithBom(text))
        text.erase(0, 3);
    // The empty test must come first, as back() is undefined on an empty string.
    if (text.empty() || text.back() != '\n')
        text.push_back('\n');

    struct stat st {};
    // lstat looks at the link itself, so a link at this path is refused below as not a regular
    // file. When nothing is there, ReplaceOwn goes on to the exclusive create.
    if (existing == ExistingSidecar::ReplaceOwn && ::lstat(sidecar.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;
        return replaceFile(QString::fromStdString(sidecar), QByteArray::fromStdString(text), LinkAtPath::Refuse);
    }
    // The output folder is the user's: a file or a link someone put there under this
    // name keeps its bytes, and so does whatever a link points to.
    const int fd = ::open(sidecar.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // O_EXCL makes open fail if the name is already taken, so an existing file ends here with
    // false and is left unchanged.
    if (fd < 0)
        return false;
    const bool written = fdio::writeAll(fd, text.data(), text.size());
    // Closed whether or not the write succeeded, and its result counts, because some file systems
    // report a failed write only at close.
    const bool closed = ::close(fd) == 0;
    if (!(written && closed))
        ::unlink(sidecar.c_str()); // a cut-off lyric file of our own making
    return written && closed;
}

} // namespace aurel::lyrics
