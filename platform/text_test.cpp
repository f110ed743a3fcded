#include "platform/text.hpp"

#include <gtest/gtest.h>

using namespace std::string_view_literals;

TEST(Text, TrimUsesUnicodeWhiteSpace)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    Case const cases[] = {
        { " 0 ", "0" },
        { "\t\n\v\f\r0\n", "0" },
        { "\u00a0\u2003\u3000x y\u2028\u0085", "x y" },
        { "   ", "" },
        { "", "" },
        { "\u200bx", "\u200bx" }, // A zero-width space is no white space.
        { " \xff ", "\xff" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(platform::text_trim(c.input), c.expected);
    }
}

TEST(Text, WordsAreRunsBetweenWhiteSpace)
{
    EXPECT_EQ(platform::text_words("  a\u00a0bc\n\n d  "), (std::vector { "a"sv, "bc"sv, "d"sv }));
    EXPECT_TRUE(platform::text_words(" \r\n ").empty());
}

TEST(Text, LossyDecodingReplacesInvalidSequences)
{
    EXPECT_EQ(platform::utf8_lossy("a\xff" "b\xe2\x82"), "a\uFFFD" "b\uFFFD\uFFFD");
    EXPECT_EQ(platform::utf8_lossy("ok \u0628"), "ok \u0628");
    EXPECT_TRUE(platform::is_valid_utf8("\u0628"));
    EXPECT_FALSE(platform::is_valid_utf8("\xed\xa0\x80")); // A surrogate.
}
