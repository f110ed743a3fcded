// Whatever the text, its script literal is one double-quoted JavaScript string that no character
// of the text can end, and that cannot end or comment out the script element around it.
#include "src/main/offline_page.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    std::string literal = velro::script_string_literal(text);
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"')
        std::abort();
    std::string_view inside = std::string_view(literal).substr(1, literal.size() - 2);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(inside[i]);
        if (c == '\\') {
            if (++i == inside.size())
                std::abort(); // An escape that would swallow the closing quote.
            continue;
        }
        if (c == '"' || c == '<' || c == '>' || c < 0x20 || c == 0x7F)
            std::abort();
    }
    if (inside.find("\u2028") != std::string_view::npos || inside.find("\u2029") != std::string_view::npos)
        std::abort();
    return 0;
}
