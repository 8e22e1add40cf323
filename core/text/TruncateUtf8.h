#pragma once

#include <string>

namespace aurel {

// `text` cut to at most `maxBytes` bytes, never inside a UTF-8 character.
std::string truncateUtf8(const std::string& text, size_t maxBytes);

} // namespace aurel
