#pragma once

#include <QString>
#include <QStringEncoder>

#include <array>

namespace aurel {

// The search key of a file name: its ASCII letters (lower-cased) and digits as they
// are, and for each other character the initial of its pinyin reading when it is one
// of the 3755 first-level characters of GB 2312, found by its two-byte GBK code. Other
// ASCII characters, characters without a two-byte GBK code and every character outside
// the first level (traditional forms, rare characters, symbols, kana) add nothing.
//
// So "梦里.mp3" has the key "mlmp3", which the search "ml" finds.
//
// An object keys many names: it converts each distinct UTF-16 code unit to GBK once and
// keeps its letter in a table of one byte per code unit (64 KiB at most, never emptied),
// so keying a whole library costs a table look-up per character. Not thread-safe: one
// owner (the library's rows, on the GUI thread).
class PinyinInitials {
public:
    PinyinInitials();

    QString keyOf(const QString& name);

private:
    // The letter of one code unit above U+007F, converted on its first use.
    char letterOf(char16_t unit);

    // Stateless: each code unit is converted alone, so half of a surrogate pair is not
    // carried over into the next one's bytes.
    QStringEncoder toGbk;
    // Per code unit: kUnknown until converted, then its letter or 0.
    static constexpr char kUnknown = 1;
    std::array<char, 0x10000> letters{};
};

// The key of one name, with a table of its own (for a single look-up; a list of many
// names keeps one PinyinInitials).
QString pinyinInitials(const QString& name);

// The pinyin initial ('a' to 'z', never 'i', 'u' or 'v') of the first-level GB 2312
// character whose GBK code is `gbkCode` (first byte * 256 + second byte); 0 for any
// code outside the first level. The comparison is numeric on the code, so any GBK code
// that falls inside a letter's range gets that letter.
char pinyinInitialOf(int gbkCode);

} // namespace aurel
