#pragma once

#include <cstddef>

namespace aurel::theme {

// A text fixed at compile time: N - 1 characters and the terminating zero. It is what a
// style sheet is made of, so that a sheet can name the palette's colours (Theme.h) and
// still be one constant text, read as a plain `const char*` wherever a sheet is set.
template <std::size_t N>
struct StyleText {
    static constexpr std::size_t kLength = N - 1;

    constexpr StyleText() = default;
    constexpr StyleText(const char (&literal)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = literal[i];
    }

    constexpr operator const char*() const { return text; }

    // Public, as a template argument's members must be.
    char text[N] {};
};

// The parts one after the other, as one text: join<"color:", kAccent, "; font-size:14px;">
// is "color:#7c4dff; font-size:14px;". Made by the compiler; nothing runs at start.
template <StyleText... parts>
inline constexpr auto join = [] {
    StyleText<(parts.kLength + ... + 0) + 1> joined;
    std::size_t at = 0;
    const auto append = [&](const char* part, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i)
            joined.text[at++] = part[i];
    };
    (append(parts.text, parts.kLength), ...);
    return joined;
}();

} // namespace aurel::theme
