#pragma once

#include <QString>

namespace aurel {

// The search key of a file name: its ASCII letters (lower-cased) and digits as they
// are, and for each other character the initial of its pinyin reading when it is one
// of the 3755 first-level characters of GB 2312, found by its two-byte GBK code. Other
// ASCII characters, characters without a two-byte GBK code and every character outside
// the first level (traditional forms, rare characters, symbols, kana) add nothing.
//
// So "梦里.mp3" has the key "mlmp3", which the search "ml" finds.
//
// Keys are kept for the whole process in one cache, shared by every view and emptied
// whole when it grows past 40000 names. GUI thread only: the cache has no lock.
QString pinyinInitials(const QString& name);

// The pinyin initial ('a' to 'z', never 'i', 'u' or 'v') of the first-level GB 2312
// character whose GBK code is `gbkCode` (first byte * 256 + second byte); 0 for any
// code outside the first level. The comparison is numeric on the code, so any GBK code
// that falls inside a letter's range gets that letter.
char pinyinInitialOf(int gbkCode);

} // namespace aurel
