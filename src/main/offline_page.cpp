#include "src/main/offline_page.hpp"

#include "src/main/embedded.hpp"
#include "src/main/js_literal.hpp"

#include <fmt/format.h>

#include <utility>

namespace velro {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Fills "{{name}}" placeholders in one pass over the template, so that a value which itself
// holds a placeholder's text is never filled in again.
std::string fill_template(std::string_view page, std::initializer_list<std::pair<std::string_view, std::string_view>> values)
{
    std::string out;
    while (!page.empty()) {
        std::size_t open = page.find("{{");
        std::size_t close = open == std::string_view::npos ? open : page.find("}}", open);
        if (close == std::string_view::npos) {
            out.append(page);
            break;
        }
        std::string_view name = page.substr(open + 2, close - open - 2);
        out.append(page.substr(0, open));
        bool filled = false;
        for (auto const& [key, value] : values) {
            if (key == name) {
                out.append(value);
                filled = true;
                break;
            }
        }
        if (!filled)
            out.append(page.substr(open, close + 2 - open));
        page.remove_prefix(close + 2);
    }
    return out;
}

} // namespace

std::string html_escape(std::string_view text)
{
    std::string out(text);
    out = replace_all(std::move(out), "&", "&amp;");
    out = replace_all(std::move(out), "<", "&lt;");
    out = replace_all(std::move(out), ">", "&gt;");
    return replace_all(std::move(out), "\"", "&quot;");
}

std::string script_string_literal(std::string_view text)
{
    // Inside a script element "</script" and "<!--" need a "<"; the line separators ended string
    // literals in engines before ES2019. None of these characters occurs in the escapes themselves.
    std::string literal = quote_js_literal(text);
    literal = replace_all(std::move(literal), "<", "\\u{3c}");
    literal = replace_all(std::move(literal), ">", "\\u{3e}");
    literal = replace_all(std::move(literal), "\u2028", "\\u{2028}");
    return replace_all(std::move(literal), "\u2029", "\\u{2029}");
}

std::string offline_page(std::string_view title, std::string_view panel_url, int web_error_status)
{
    std::string escaped_title = html_escape(title);
    std::string error_line = html_escape(fmt::format("کدِ خطا · error {}", web_error_status));
    std::string retry_address = script_string_literal(panel_url);
    return fill_template(offline_page_template(), {
        { "title", escaped_title },
        { "error_line", error_line },
        { "retry_address", retry_address },
    });
}

} // namespace velro
