/*
 * Turns the range header of a raw request into the inclusive byte positions to serve. Syntax is
 * settled before the file size is considered, so malformed text yields the whole file and only a
 * well-formed range can be unsatisfiable.
 */
#include "core/lan/ByteRange.h"

#include <algorithm>
#include <limits>

namespace aurel {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Empty text is refused too, which makes "-" alone invalid.
bool isDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The value of a string of decimal digits, saturating instead of overflowing.
qint64 digitsValue(const QByteArray& digits)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (const char c : digits) {
        const int digit = c - '0';
        // The test rearranges value * 10 + digit > kMax so that it cannot overflow itself. Once at
        // kMax, the value stays there for all further digits.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

// The text without the blanks around it.
QByteArray withoutBlanks(const QByteArray& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

ByteRange unsatisfiable()
{
    return ByteRange{ByteRange::Kind::Unsatisfiable, 0, -1};
}

} // namespace

ByteRange chooseByteRange(const QByteArray& request, qint64 size)
{
    static const QByteArray kRangeHeader = "Range: bytes=";
    const qsizetype at = request.indexOf(kRangeHeader);
    if (at < 0)
        return {};
    const qsizetype from = at + kRangeHeader.size();
    const qsizetype lineEnd = request.indexOf("\r\n", from);
    // Without a line end, -1 takes the rest of the request.
    QByteArray value = request.mid(from, lineEnd < 0 ? -1 : lineEnd - from);
    if (const qsizetype comma = value.indexOf(','); comma >= 0)
        value.truncate(comma);
    const QByteArray spec = withoutBlanks(value);
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return {};
    const QByteArray before = spec.left(dash);
    const QByteArray after = spec.mid(dash + 1);

    // A suffix range counts back from the end of the file.
    if (before.isEmpty()) {
        if (!isDigits(after))
            return {};
        const qint64 count = digitsValue(after);
        if (count <= 0 || size <= 0)
            return unsatisfiable();
        // "-500" of 2000 bytes gives 1500 to 1999.
        return ByteRange{ByteRange::Kind::Partial, count >= size ? 0 : size - count, size - 1};
    }

    if (!isDigits(before) || (!after.isEmpty() && !isDigits(after)))
        return {};
    const qint64 first = digitsValue(before);
    const qint64 asked = after.isEmpty() ? std::numeric_limits<qint64>::max() : digitsValue(after);
    // Comes before the size test, so "9-5" on a 3-byte file is ignored rather than answered as
    // unsatisfiable.
    if (asked < first)
        return {};
    // An empty file always ends here, since even 0 is past its end.
    if (first >= size)
        return unsatisfiable();
    // "500-" of 2000 bytes asks up to the largest number and is cut to 1999.
    return ByteRange{ByteRange::Kind::Partial, first, std::min(asked, size - 1)};
}

} // namespace aurel
