#include "platform/utf8.hpp"

#include <gtest/gtest.h>

TEST(Utf8, Validity)
{
    EXPECT_TRUE(platform::utf8_is_valid(""));
    EXPECT_TRUE(platform::utf8_is_valid("a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"));
    for (std::string_view bad : { "\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80" }) {
        SCOPED_TRACE(testing::PrintToString(bad));
        EXPECT_FALSE(platform::utf8_is_valid(bad));
    }
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpace)
{
    EXPECT_EQ(platform::text_trim(" \t\r\n\v\f x y \xC2\x85\xC2\xA0\xE2\x80\xA8\xE3\x80\x80"), "x y");
    EXPECT_EQ(platform::text_trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x"); // zero width space is not white space
    EXPECT_EQ(platform::text_trim("   "), "");
    EXPECT_EQ(platform::text_trim(" \xFF "), "\xFF");
}
