#include "core/text/Utf8Prefix.h"

namespace aurel {

std::string utf8Prefix(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // The byte after the cut is a continuation byte (0x80 ... 0xBF) when the cut falls inside
    // a character: step back to that character's first byte and leave it out whole. A
    // character has at most three continuation bytes.
    size_t cut = maxBytes;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut = maxBytes; // no lead byte within reach: the text is no UTF-8 here anyway
    return text.substr(0, cut);
}

} // namespace aurel
