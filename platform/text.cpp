/*
 * Decodes, checks and encodes UTF-8, and builds trimming and word splitting on top of that.
 * utf8_decode_at holds the rules for a well-formed sequence, and the validator, the strict decoder
 * and utf8_first_character rely on it. The strict functions give up at the first bad sequence,
 * whereas callers of utf8_first_character go on: a bad byte comes back as a one-byte U+FFFD, so
 * their loops move forward on broken input too. Trimming and splitting answer views into the
 * caller's buffer, which must outlive them.
 */
#include "platform/text.hpp"

#include <cstdint>

namespace platform {

Utf8Character utf8_first_character(std::string_view text)
{
    // The decoder reads this byte without a bounds check, hence the need for non-empty text.
    if (auto decoded = utf8_decode_at(text, 0))
        return { decoded->code_point, decoded->length, true };
    // A length of 1 makes the caller try again at the next byte: a cut-off E2 82 yields two
    // replacement characters, as 82 cannot start a sequence either.
    return { U'\uFFFD', 1, false };
}

bool is_white_space(char32_t c)
{
    // U+FFFD is not in the list, which is why an undecodable byte survives trimming and splitting.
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

// GLib's validator refuses NUL, which is well-formed UTF-8; ours takes it.
bool utf8_is_valid(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        auto decoded = utf8_decode_at(bytes, at);
        if (!decoded)
            return false;
        at += decoded->length;
    }
    return true;
}

// Needs at < text.size(). The lead byte gives the length and the top bits, and each continuation
// byte adds six more: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
std::optional<Utf8Char> utf8_decode_at(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t const lead = byte(at);
    if (lead < 0x80)
        return Utf8Char { lead, 1 };
    std::size_t length = 0;
    char32_t code_point = 0;
    // The smallest code point that needs this length. A lower result is an overlong form, such as
    // C0 AF for 0x2F.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // As at lies within the text, the subtraction cannot wrap, and the loop below stays in bounds.
    if (text.size() - at < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return std::nullopt;
        code_point = (code_point << 6) | (byte(at + i) & 0x3F);
    }
    // Leads F5 to F7 pass the mask test above; the upper limit rejects them.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    return Utf8Char { code_point, length };
}

std::optional<std::u32string> utf8_decode(std::string_view text)
{
    std::u32string code_points;
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = utf8_decode_at(text, at);
        if (!decoded)
            return std::nullopt;
        code_points += decoded->code_point;
        at += decoded->length;
    }
    return code_points;
}

void utf8_append(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (c >> 12)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (c >> 18)));
        text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string utf8_lossy(std::string_view bytes)
{
    // GLib's g_utf8_make_valid, which this once called, also replaces NUL; the text stays the same
    // on every system.
    std::string text;
    // A first guess: an invalid byte grows to the three bytes of U+FFFD.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        // The decoder accepts NUL, so it needs a case of its own here.
        Utf8Character const c = bytes.front() == '\0' ? Utf8Character { U'\uFFFD', 1, false } : utf8_first_character(bytes);
        if (c.valid)
            text.append(bytes.substr(0, c.length));
        else
            utf8_append(text, U'\uFFFD');
        bytes.remove_prefix(c.length);
    }
    return text;
}

std::string ascii_lowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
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
        // Moves past the last character seen that is not white space: for "x y  " it stays at 3.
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
        // A word is stored when white space follows it; one that runs up to the end of the text is
        // stored after the loop.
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
