/*
 * Turns bytes of unknown encoding into UTF-8 and LRC text into sorted lines. readTextSmart loads a
 * file and hands its bytes to decodeTextSmart, which tries byte-order marks, then strict UTF-8,
 * then GBK; the text can then go to parseLrc. The order of those tests matters, because GBK
 * decoding reports no mismatch and would turn UTF-8 text into wrong characters. Input that cannot
 * be read or parsed gives empty results, not exceptions.
 */
#include "core/lyrics/LyricsText.h"

#include "core/files/DescriptorIo.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

namespace aurel::lyrics {
namespace {

constexpr long long kMaxTextFileBytes = (1LL << 26) - 1; // one byte under 64 MiB

bool isTrailBlank(char c)
{
    // The carriage return is included because parseLrc cuts at '\n' only, which leaves one at the
    // end of each CRLF line.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string trimRight(const std::string& s)
{
    size_t end = s.size();
    while (end > 0 && isTrailBlank(s[end - 1]))
        --end;
    return s.substr(0, end);
}

std::string trimLeftBlanks(const std::string& s)
{
    size_t begin = 0;
    while (begin < s.size() && (s[begin] == ' ' || s[begin] == '\t'))
        ++begin;
    return s.substr(begin);
}

// A run of ASCII digits as a 32-bit value; false when empty, when anything else is in it,
// or when it does not fit (such a tag is not a time).
bool digitRun(const std::string& s, long long& value)
{
    if (s.empty())
        return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // Checked after each digit, so the value is at most INT32_MAX before the next
        // multiplication and a run of any length cannot overflow 64 bits.
        if (value > INT32_MAX)
            return false;
    }
    return true;
}

// The time of an LRC time tag ("mm:ss", "mm:ss.f", "mm:ss.ff", "mm:ss.fff…") in
// milliseconds, clamped to the 32-bit range; false when the tag is no time tag.
bool parseTimeTag(const std::string& tag, long long& ms)
{
    const auto colon = tag.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string minutesText = trimRight(tag.substr(0, colon));
    const std::string rest = tag.substr(colon + 1);
    if (minutesText.empty() || rest.empty())
        return false;
    long long minutes = 0;
    // This is where tags such as "ar:Name" drop out: the part before the colon is not a number. A
    // blank before the colon is tolerated, a leading one is not.
    if (!digitRun(minutesText, minutes))
        return false;

    const auto dot = rest.find('.');
    long long seconds = 0;
    // Without a dot, npos makes substr take the whole rest. A second colon, as in "01:02:03", is
    // no digit and fails the tag.
    if (!digitRun(trimRight(rest.substr(0, dot)), seconds))
        return false;
    long long fraction = 0;
    if (dot != std::string::npos) {
        const std::string fractionText = trimRight(rest.substr(dot + 1));
        if (fractionText.empty())
            return false;
        long long whole = 0;
        // Only three digits count, cut and not rounded: ".4567" gives 456 ms.
        if (!digitRun(fractionText.substr(0, std::min<size_t>(fractionText.size(), 3)), whole))
            return false;
        // Digits past the third only need to be digits.
        for (char c : fractionText)
            if (c < '0' || c > '9')
                return false;
        // The number of digits sets their weight: ".5" is 500 ms, ".05" is 50 ms and ".005" is 5
        // ms.
        if (fractionText.size() == 1)
            fraction = whole * 100;
        else if (fractionText.size() == 2)
            fraction = whole * 10;
        else
            fraction = whole;
    }
    // "01:23.45" gives 60000 + 23000 + 450 = 83450. Seconds are not limited to 59, so "00:75" is
    // 75000. Both numbers fit 32 bits, so the sum cannot overflow before it is clamped.
    ms = std::min<long long>(minutes * 60000 + seconds * 1000 + fraction, INT32_MAX);
    return true;
}

// The value of an offset tag's text the way std::stoi reads it (leading white space and
// a sign, trailing characters ignored); 0 when no number can be read or it overflows.
int parseOffset(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
    // a good number. The INT_MIN and INT_MAX tests are needed where long is wider than int.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 0;
    return int(value);
}

void lowerAscii(std::string& s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

} // namespace

namespace detail {

bool validUtf8(const std::string& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        uint32_t value = 0;
        uint32_t minimum = 0;
        // The high bits of the lead byte give the sequence length, its low bits the top of the
        // code point. `minimum` is the smallest code point that needs this length; a smaller
        // result means an overlong form.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A continuation byte, or a byte from 0xF8 up, cannot start a character.
            return false;
        }
        if (n - i < size_t(length))
            return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char c = s[i + size_t(k)];
            if ((c & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (c & 0x3F);
        }
        // Examples: C0 AF gives 0x2F, under the minimum 0x80; ED A0 80 gives the surrogate 0xD800;
        // F4 90 80 80 gives 0x110000, above the last code point.
        if (value < minimum || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        i += size_t(length);
    }
    return true;
}

std::string utf16ToUtf8(const std::string& bytes, bool littleEndian)
{
    const size_t units = bytes.size() / 2;
    if (units == 0)
        return {};
    std::u16string text(units, u'\0');
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < units; ++i) {
        const unsigned first = b[2 * i];
        const unsigned second = b[2 * i + 1];
        // Built by arithmetic, so the machine's own byte order plays no part: the bytes 2D 4E read
        // as little-endian give 0x2D + 256 * 0x4E = 0x4E2D.
        text[i] = char16_t(littleEndian ? first + 256 * second : 256 * first + second);
    }
    const QByteArray utf8 = QString::fromUtf16(text.data(), qsizetype(text.size())).toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

std::string cpToUtf8(const std::string& bytes, int codePage)
{
    if (bytes.empty())
        return {};
    // Qt's ICU-backed decoders know the Windows code pages by name; 936 is "GBK".
    const QByteArray name =
        codePage == kCodePageGbk ? QByteArray("GBK") : QByteArray("windows-") + QByteArray::number(codePage);
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return bytes;
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (text.isEmpty())
        return bytes;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return bytes;
    return std::string(utf8.constData(), size_t(utf8.size()));
}

} // namespace detail

std::string readTextSmart(const std::string& pathUtf8, bool* ok)
{
    if (ok)
        *ok = false;
    if (pathUtf8.empty())
        return {};

    // Non-blocking open: a FIFO named like a lyrics file must not hang the GUI thread;
    // only regular files are read.
    const int fd = ::open(pathUtf8.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string bytes;
    struct stat st {};
    // The size and type come from the open descriptor, so they describe the very file that is
    // read, even if the path is replaced meanwhile. A file that fails the test leaves `bytes`
    // empty, and decodeTextSmart then reports failure.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 && st.st_size <= kMaxTextFileBytes) {
        bytes.resize(size_t(st.st_size));
        const long long got = fdio::readUpTo(fd, bytes.data(), bytes.size());
        bytes.resize(got < 0 ? 0 : size_t(got));
    }
    ::close(fd);
    return decodeTextSmart(bytes, ok);
}

std::string decodeTextSmart(const std::string& bytes, bool* ok)
{
    if (ok)
        *ok = false;
    if (bytes.empty())
        return {};

    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        if (ok)
            *ok = true;
        // The text behind the mark is not checked. A file that holds only the mark gives empty
        // text with `ok` true, unlike a lone UTF-16 mark below.
        return bytes.substr(3);
    }
    if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const std::string text = detail::utf16ToUtf8(bytes.substr(2), b[0] == 0xFF);
        if (ok)
            *ok = !text.empty();
        return text;
    }
    // Plain ASCII also ends here, being valid UTF-8.
    if (detail::validUtf8(bytes)) {
        if (ok)
            *ok = true;
        return bytes;
    }
    const std::string text = detail::cpToUtf8(bytes, detail::kCodePageGbk);
    if (ok)
        *ok = !text.empty();
    return text.empty() ? bytes : text;
}

std::vector<Line> parseLrc(const std::string& text)
{
    std::vector<Line> lines;
    if (text.empty())
        return lines;
    // Applied only after the whole text is read, so an offset tag also moves the lines above it;
    // with several, the last one counts.
    long long offset = 0;

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimRight(text.substr(start, end - start));
        start = end + 1;
        // The left side is not trimmed, so an indented tag line is skipped like plain text.
        if (line.empty() || line[0] != '[')
            continue;

        std::vector<long long> times;
        size_t i = 0;
        while (i < line.size() && line[i] == '[') {
            const auto close = line.find(']', i);
            // An unclosed bracket ends the tags; after at least one time tag, the rest from that
            // bracket on becomes the lyric.
            if (close == std::string::npos)
                break;
            std::string tag = line.substr(i + 1, close - i - 1);
            long long ms = 0;
            if (parseTimeTag(tag, ms)) {
                times.push_back(ms);
            } else {
                lowerAscii(tag);
                if (tag.rfind("offset:", 0) == 0)
                    offset = parseOffset(tag.substr(7));
            }
            i = close + 1;
        }
        // Lines with only information tags end here, their offset already taken. A timed line
        // without text is kept, with an empty lyric.
        if (times.empty())
            continue;
        const std::string lyric = trimLeftBlanks(trimRight(line.substr(i)));
        // "[00:10.00][01:10.00]la" gives "la" at 10000 and at 70000. The cast fits, since
        // parseTimeTag clamps to the 32-bit range.
        for (long long t : times)
            lines.push_back(Line{int32_t(t), lyric});
    }

    // With an offset of -500 a line at 300 ms lands on 0, not on -200.
    if (offset != 0) {
        // In 64 bits: a time near the top of the range plus a large offset must not wrap.
        for (Line& l : lines)
            l.timeMs = int32_t(std::clamp<long long>(l.timeMs + offset, 0, INT32_MAX));
    }
    // Needed because a line with several tags appends its later times ahead of the lines that
    // follow it in the file.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.timeMs < b.timeMs; });
    return lines;
}

} // namespace aurel::lyrics
