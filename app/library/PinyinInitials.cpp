#include "app/library/PinyinInitials.h"

#include <QByteArray>

namespace aurel {

namespace {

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

} // namespace

char pinyinInitialOf(int gbkCode)
{
    for (const InitialRange& range : kTbl) {
        if (gbkCode >= range.first && gbkCode <= range.last)
            return range.letter;
    }
    return 0;
}

PinyinInitials::PinyinInitials() : toGbk("GBK", QStringConverter::Flag::Stateless)
{
    letters.fill(kUnknown);
}

char PinyinInitials::letterOf(char16_t unit)
{
    char& letter = letters[unit];
    if (letter != kUnknown)
        return letter;
    // A character GBK cannot express comes out as the one-byte "?", which carries no
    // letter.
    const QChar ch(unit);
    const QByteArray bytes = toGbk.encode(QStringView(&ch, 1));
    letter = 0;
    if (bytes.size() == 2)
        letter = pinyinInitialOf((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]));
    return letter;
}

QString PinyinInitials::keyOf(const QString& name)
{
    QString key;
    key.reserve(name.size());
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z') {
            key.append(QChar(c - u'A' + u'a'));
        } else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            key.append(ch);
        } else if (c > 0x7F) {
            if (const char letter = letterOf(c))
                key.append(QLatin1Char(letter));
        }
    }
    key.squeeze(); // kept for every row of the library
    return key;
}

QString pinyinInitials(const QString& name)
{
    PinyinInitials keys;
    return keys.keyOf(name);
}

} // namespace aurel
