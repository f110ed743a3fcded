#include "platform/glob.hpp"

#include "platform/text.hpp"

#include <fmt/format.h>

#include <optional>

namespace platform {

bool GlobPattern::Token::matches(char32_t c) const
{
    switch (kind) {
    case Kind::Literal:
        return c == literal;
    case Kind::AnyOne:
    case Kind::AnyRun:
        return true;
    case Kind::Set:
        for (auto const& range : ranges) {
            if (c >= range.first && c <= range.last)
                return !negated;
        }
        return negated;
    }
    return false;
}

Result<GlobPattern> GlobPattern::compile(std::string_view pattern)
{
    auto code_points = utf8_decode(pattern);
    if (!code_points)
        return Error(fmt::format("label pattern \"{}\" is not valid UTF-8", pattern));
    auto const& text = *code_points;
    GlobPattern glob;
    glob.m_source = std::string(pattern);
    for (std::size_t i = 0; i < text.size(); ++i) {
        Token token;
        if (text[i] == '*') {
            token.kind = Token::Kind::AnyRun;
        } else if (text[i] == '?') {
            token.kind = Token::Kind::AnyOne;
        } else if (text[i] == '[') {
            token.kind = Token::Kind::Set;
            std::size_t j = i + 1;
            if (j < text.size() && text[j] == '!') {
                token.negated = true;
                ++j;
            }
            // A "]" first in the set stands for itself.
            std::size_t const first = j;
            while (j < text.size() && (text[j] != ']' || j == first)) {
                Range range { text[j], text[j] };
                if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
                    range.last = text[j + 2];
                    j += 2;
                    if (range.last < range.first)
                        return Error(fmt::format("label pattern \"{}\" has a reversed range", pattern));
                }
                token.ranges.push_back(range);
                ++j;
            }
            if (j >= text.size())
                return Error(fmt::format("label pattern \"{}\" has an unclosed \"[\"", pattern));
            i = j;
        } else {
            token.literal = text[i];
        }
        glob.m_tokens.push_back(std::move(token));
    }
    return glob;
}

bool GlobPattern::matches(std::string_view label) const
{
    auto code_points = utf8_decode(label);
    if (!code_points)
        return false;
    auto const& text = *code_points;
    // Greedy matching that backtracks only to the last "*": linear for the patterns in use,
    // never worse than pattern length times label length.
    std::size_t t = 0, p = 0;
    std::optional<std::size_t> star, star_text;
    while (t < text.size()) {
        if (p < m_tokens.size() && m_tokens[p].kind == Token::Kind::AnyRun) {
            star = p++;
            star_text = t;
        } else if (p < m_tokens.size() && m_tokens[p].matches(text[t])) {
            ++p;
            ++t;
        } else if (star) {
            p = *star + 1;
            t = ++*star_text;
        } else {
            return false;
        }
    }
    while (p < m_tokens.size() && m_tokens[p].kind == Token::Kind::AnyRun)
        ++p;
    return p == m_tokens.size();
}

Result<GlobPattern> glob_pattern_compile(std::string_view pattern) { return GlobPattern::compile(pattern); }

} // namespace platform
