#pragma once

#include "platform/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A window-label pattern: "*" matches any run of characters, the empty run included; "?"
// matches one character; "[abc]", "[a-z]" and "[!abc]" match one character of (or, with "!",
// outside) the set; every other character matches itself, case-sensitively. A pattern matches
// only a whole label. Characters are Unicode code points of UTF-8 text.
class GlobPattern {
public:
    static Result<GlobPattern> compile(std::string_view pattern);

    bool matches(std::string_view label) const;
    std::string const& source() const { return m_source; }

private:
    struct Range {
        char32_t first, last;
    };
    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun, Set };
        Kind kind { Kind::Literal };
        char32_t literal { 0 };
        std::vector<Range> ranges;
        bool negated { false };
        bool matches(char32_t c) const;
    };

    std::vector<Token> m_tokens;
    std::string m_source;
};

Result<GlobPattern> glob_pattern_compile(std::string_view pattern);

} // namespace platform
