#pragma once

// The text layer of the lyrics: lyric files of unknown encoding to UTF-8, and LRC text to
// a time-sorted list of lines. Pure functions of their input (and, for readTextSmart, of
// the file system); reentrant, called on the GUI thread and on save threads alike.

#include <cstdint>
#include <string>
#include <vector>

namespace aurel::lyrics {

// One lyric line.
struct Line {
    int32_t timeMs = 0; // start from the beginning of the song; 0 also for untimed lines
    std::string text;   // UTF-8, may be empty
};

// Reads a whole text file and returns its text in UTF-8: a UTF-8 byte-order mark is
// dropped, UTF-16 with a mark is converted, unmarked text that is valid UTF-8 is taken as
// it is, anything else is read as GBK. Files of 64 MiB or more are refused unread.
// `ok`, when given, is set to true only when text was read and decoded.
std::string readTextSmart(const std::string& pathUtf8, bool* ok = nullptr);

// The same decoding for the bytes of a file already read: every lyrics file, whichever
// way it is read, goes through these rules. `ok` as for readTextSmart (false for no
// bytes).
std::string decodeTextSmart(const std::string& bytes, bool* ok = nullptr);

// Parses LRC text: every line that starts with time tags gives one Line per tag; an
// [offset:ms] tag delays every line. The result is stably sorted by time, so lines with
// equal times keep their file order.
std::vector<Line> parseLrc(const std::string& textUtf8);

namespace detail {

// Strict UTF-8: no stray continuation bytes, no cut-off, overlong or surrogate sequences,
// nothing above U+10FFFF.
bool validUtf8(const std::string& bytes);

// UTF-16 code units (an odd last byte is ignored) to UTF-8.
std::string utf16ToUtf8(const std::string& bytes, bool littleEndian);

// Text in a legacy Windows code page (936 is GBK) to UTF-8; bytes the code page cannot
// read become the converter's replacement character. The input comes back unchanged when
// nothing can be converted.
std::string cpToUtf8(const std::string& bytes, int codePage);

// The code page of GBK, the legacy encoding of Chinese lyric files and tags.
constexpr int kCodePageGbk = 936;

} // namespace detail
} // namespace aurel::lyrics
