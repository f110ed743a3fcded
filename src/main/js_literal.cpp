#include "src/main/js_literal.hpp"

#include "platform/text.hpp"

#include <fmt/format.h>
#include <glib.h>

namespace velro {

namespace {

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string quote_js_literal(std::string_view text)
{
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        std::string_view rest = text.substr(at);
        platform::Utf8Character character = platform::utf8_first_character(rest);
        char32_t c = character.code_point;
        at += character.length;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case 0:
            // "\0" followed by a digit would read as a legacy octal escape (or fail in strict code).
            out += at < text.size() && is_ascii_digit(text[at]) ? "\\u{0}" : "\\0";
            break;
        default:
            if (!g_unichar_isprint(c) || g_unichar_ismark(c))
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            else if (!character.valid)
                out += "\uFFFD";
            else
                out.append(rest.substr(0, character.length));
        }
    }
    out += '"';
    return out;
}

} // namespace velro
