#pragma once

#include <cstddef>
#include <string>

namespace aurel {

// The longest prefix of `text` of at most `maxBytes` bytes that does not end inside a
// UTF-8 character: a status text cut to its room never shows half a Chinese character.
// Thread-safe.
std::string utf8Prefix(const std::string& text, size_t maxBytes);

} // namespace aurel
