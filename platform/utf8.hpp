#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Utf8Char {
    char32_t code_point;
    std::size_t length;
};

// The character whose encoding starts at byte `at`; empty when the sequence is not well-formed.
std::optional<Utf8Char> utf8_decode_at(std::string_view text, std::size_t at);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void utf8_append(std::string& text, char32_t code_point);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool utf8_is_valid(std::string_view text);

// The text without Unicode white space (the White_Space property) at either end. Text that is not
// valid UTF-8 is trimmed of ASCII white space only.
std::string_view text_trim(std::string_view text);

} // namespace platform
