#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Unicode's White_Space property: the set that trimming and word splitting use.
bool is_white_space(char32_t code_point);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool utf8_is_valid(std::string_view bytes);

struct Utf8Char {
    char32_t code_point;
    std::size_t length;
};

// The character whose encoding starts at byte `at`; empty when the sequence is not well-formed.
std::optional<Utf8Char> utf8_decode_at(std::string_view text, std::size_t at);

// The code points of UTF-8 text; empty when the text is not well-formed.
std::optional<std::u32string> utf8_decode(std::string_view text);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void utf8_append(std::string& text, char32_t code_point);

struct Utf8Character {
    char32_t code_point;
    std::size_t length; // In bytes.
    bool valid;
};

// The character at the start of non-empty text; a byte that starts no valid UTF-8 sequence is
// one invalid character, U+FFFD.
Utf8Character utf8_first_character(std::string_view text);

// The bytes read as UTF-8, every byte of an invalid sequence replaced by U+FFFD (as GLib does).
std::string utf8_lossy(std::string_view bytes);

// The text with its ASCII letters in lower case; every other byte as it is.
std::string ascii_lowercase(std::string_view text);

// The text without white space at either end. Bytes that are not valid UTF-8 count as text.
std::string_view text_trim(std::string_view text);

// The non-empty runs of the text between white-space characters, in order.
std::vector<std::string_view> text_words(std::string_view text);

} // namespace platform
