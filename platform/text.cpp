#include "platform/text.hpp"

#include <glib.h>


namespace platform {

Utf8Character utf8_first_character(std::string_view text)
{
    // GLib's decoder refuses NUL when it is given a length.
    if (text[0] == '\0')
        return { 0, 1, true };
    gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
        return { U'\uFFFD', 1, false };
    auto const* start = reinterpret_cast<guchar const*>(text.data());
    return { c, static_cast<std::size_t>(g_utf8_skip[*start]), true };
}

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return false;
    }
}

bool is_valid_utf8(std::string_view bytes)
{
    return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

std::string utf8_lossy(std::string_view bytes)
{
    g_autofree gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    return valid;
}

std::string_view text_trim(std::string_view text)
{
    while (!text.empty()) {
        Utf8Character step = utf8_first_character(text);
        if (!is_white_space(step.code_point))
            break;
        text.remove_prefix(step.length);
    }
    // Walk forwards to find where the trailing white space begins.
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        Utf8Character step = utf8_first_character(text.substr(at));
        at += step.length;
        if (!is_white_space(step.code_point))
            end = at;
    }
    return text.substr(0, end);
}

std::vector<std::string_view> text_words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    bool in_word = false;
    for (std::size_t at = 0; at < text.size();) {
        Utf8Character step = utf8_first_character(text.substr(at));
        bool space = is_white_space(step.code_point);
        if (space && in_word)
            words.push_back(text.substr(word_start, at - word_start));
        if (!space && !in_word)
            word_start = at;
        in_word = !space;
        at += step.length;
    }
    if (in_word)
        words.push_back(text.substr(word_start));
    return words;
}

} // namespace platform
