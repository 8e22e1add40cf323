#include "app/library/PinyinInitials.h"

#include <QByteArray>
#include <QHash>
#include <QStringEncoder>

namespace aurel {

namespace {

constexpr qsizetype kMaxCachedNames = 40000;

struct InitialRange {
    int first;
    int last;
    char letter;
};

// The first-level characters of GB 2312 (B0A1 to D7F9) are ordered by their pinyin, so
// each initial owns one range of codes. No reading starts with i, u or v.
constexpr InitialRange kTbl[] = {
    {0xB0A1, 0xB0C4, 'a'}, {0xB0C5, 0xB2C0, 'b'}, {0xB2C1, 0xB4ED, 'c'}, {0xB4EE, 0xB6E9, 'd'},
    {0xB6EA, 0xB7A1, 'e'}, {0xB7A2, 0xB8C0, 'f'}, {0xB8C1, 0xB9FD, 'g'}, {0xB9FE, 0xBBF6, 'h'},
    {0xBBF7, 0xBFA5, 'j'}, {0xBFA6, 0xC0AB, 'k'}, {0xC0AC, 0xC2E7, 'l'}, {0xC2E8, 0xC4C2, 'm'},
    {0xC4C3, 0xC5B5, 'n'}, {0xC5B6, 0xC5BD, 'o'}, {0xC5BE, 0xC6D9, 'p'}, {0xC6DA, 0xC8BA, 'q'},
    {0xC8BB, 0xC8F5, 'r'}, {0xC8F6, 0xCBF9, 's'}, {0xCBFA, 0xCDD9, 't'}, {0xCDDA, 0xCEF3, 'w'},
    {0xCEF4, 0xD1B8, 'x'}, {0xD1B9, 0xD4D0, 'y'}, {0xD4D1, 0xD7F9, 'z'},
};

QString computeKey(const QString& name)
{
    // Stateless: each character is converted alone, so half of a surrogate pair is not
    // carried over into the next character's bytes. A character GBK cannot express
    // comes out as the one-byte "?", which carries no letter.
    QStringEncoder toGbk("GBK", QStringConverter::Flag::Stateless);
    QString key;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z') {
            key.append(QChar(c - u'A' + u'a'));
        } else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            key.append(ch);
        } else if (c > 0x7F) {
            const QByteArray bytes = toGbk.encode(QStringView(&ch, 1));
            if (bytes.size() != 2)
                continue;
            const int code = (static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]);
            if (const char letter = pinyinInitialOf(code))
                key.append(QLatin1Char(letter));
        }
    }
    return key;
}

} // namespace

char pinyinInitialOf(int gbkCode)
{
    for (const InitialRange& range : kTbl) {
        if (gbkCode >= range.first && gbkCode <= range.last)
            return range.letter;
    }
    return 0;
}

QString pinyinInitials(const QString& name)
{
    static QHash<QString, QString> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return found.value();
    const QString key = computeKey(name);
    if (cache.size() > kMaxCachedNames)
        cache.clear();
    cache.insert(name, key);
    return key;
}

} // namespace aurel
