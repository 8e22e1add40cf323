#include "core/lan/ByteRange.h"

#include <limits>

namespace aurel {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

qint64 leadingNumber(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

// The text with its leading blanks removed.
QByteArray withoutLeadingBlanks(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.mid(i);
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
    const QByteArray value = request.mid(from, lineEnd < 0 ? -1 : lineEnd - from);
    const qsizetype dash = value.indexOf('-');
    if (dash < 0)
        return {};
    const QByteArray before = value.left(dash);
    const QByteArray after = value.mid(dash + 1);

    // A suffix range counts back from the end of the file.
    const QByteArray suffix = withoutLeadingBlanks(after);
    if (withoutLeadingBlanks(before).isEmpty() && !suffix.isEmpty() && suffix[0] >= '0' && suffix[0] <= '9') {
        const qint64 count = leadingNumber(suffix);
        if (count <= 0 || size <= 0)
            return unsatisfiable();
        return ByteRange{ByteRange::Kind::Partial, count >= size ? 0 : size - count, size - 1};
    }

    const qint64 first = leadingNumber(before);
    if (first >= size)
        return unsatisfiable();
    if (first < 0)
        return {};
    qint64 last = size - 1;
    if (!after.isEmpty()) {
        const qint64 asked = leadingNumber(after);
        if (asked >= first && asked < last)
            last = asked;
    }
    return ByteRange{ByteRange::Kind::Partial, first, last};
}

} // namespace aurel
