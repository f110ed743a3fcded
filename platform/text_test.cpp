/*
 * Tests the UTF-8 validator and decoder, lossy decoding, trimming and word splitting. The inputs
 * cover Unicode white space, overlong and cut-off sequences, surrogates and embedded NULs.
 */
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
        // Names the input at fault, as one expectation serves all the cases.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(platform::text_trim(c.input), c.expected);
    }
}

TEST(Text, WordsAreRunsBetweenWhiteSpace)
{
    // The no-break space splits words too, and the double newline yields no empty word between its
    // halves.
    EXPECT_EQ(platform::text_words("  a\u00a0bc\n\n d  "), (std::vector { "a"sv, "bc"sv, "d"sv }));
    EXPECT_TRUE(platform::text_words(" \r\n ").empty());
}

TEST(Text, LossyDecodingReplacesInvalidSequences)
{
    // The literal is split after \xff because a hex escape would take the following b as another
    // digit.
    EXPECT_EQ(platform::utf8_lossy("a\xff" "b\xe2\x82"), "a\uFFFD" "b\uFFFD\uFFFD");
    EXPECT_EQ(platform::utf8_lossy("ok \u0628"), "ok \u0628");
    EXPECT_TRUE(platform::utf8_is_valid("\u0628"));
    EXPECT_FALSE(platform::utf8_is_valid("\xed\xa0\x80")); // A surrogate.
}



TEST(Text, Utf8Validity)
{
    EXPECT_TRUE(platform::utf8_is_valid(""));
    EXPECT_TRUE(platform::utf8_is_valid("a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // The explicit length keeps the bytes from the NUL on, where a view of a plain literal would
    // end.
    EXPECT_TRUE(platform::utf8_is_valid(std::string_view("a\0b", 3)));
    EXPECT_EQ(platform::utf8_decode(std::string_view("a\0\xC3\xBC", 4)), std::u32string(U"a\0\u00FC", 3));
    EXPECT_FALSE(platform::utf8_decode("a\xC3"));
    // In turn: a byte that starts nothing, a cut-off sequence, an overlong slash, a surrogate,
    // 0x110000, another cut-off sequence and a lone continuation byte.
    for (std::string_view bad : { "\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80" }) {
        SCOPED_TRACE(testing::PrintToString(bad));
        EXPECT_FALSE(platform::utf8_is_valid(bad));
    }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly)
{
    EXPECT_EQ(platform::text_trim(" \t\r\n\v\f x y \xC2\x85\xC2\xA0\xE2\x80\xA8\xE3\x80\x80"), "x y");
    EXPECT_EQ(platform::text_trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x"); // zero width space is not white space
    EXPECT_EQ(platform::text_trim("   "), "");
    EXPECT_EQ(platform::text_trim(" \xFF "), "\xFF");
}
