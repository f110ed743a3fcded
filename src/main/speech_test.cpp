/*
 * Checks the pure steps that turn a page's speech request into program arguments: rate, language,
 * text length and argument order. No case starts the speech program.
 */
#include "src/main/speech.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velro {

TEST(Speech, RateNumberFromFactor)
{
    struct Case {
        float factor;
        std::int32_t rate;
    };
    // The factor is clamped to 0.1 to 2.0 first, so 3.0 gives 100 and -1.0 gives -90. Rounding is
    // to the nearest whole number: 1.006 scales to about 0.6 and gives 1.
    for (auto c : std::vector<Case> { { 0.5f, -50 }, { 1.0f, 0 }, { 1.25f, 25 }, { 2.0f, 100 }, { 3.0f, 100 },
             { 0.1f, -90 }, { 0.0f, -90 }, { -1.0f, -90 }, { 1.006f, 1 }, { 0.994f, -1 } }) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(tts_rate_number(c.factor), c.rate);
    }
}

TEST(Speech, LanguageArgumentIsThePartBeforeTheFirstSeparator)
{
    struct Case {
        std::string_view lang;
        std::string_view argument;
    };
    // Whichever separator comes first ends the part, so "zh_Hant-TW" stops at the underscore.
    for (auto c : std::vector<Case> { { "fa-IR", "fa" }, { "en_US", "en" }, { "de", "de" }, { "", "" },
             { "-IR", "" }, { "_x", "" }, { "zh_Hant-TW", "zh" } }) {
        SCOPED_TRACE(c.lang);
        EXPECT_EQ(tts_language_argument(c.lang), c.argument);
    }
}

TEST(Speech, TextIsCutAfter400CharactersNotBytes)
{
    std::string ascii(401, 'a');
    EXPECT_EQ(tts_cut_text(ascii), std::string(400, 'a'));
    std::string astral;
    // 1600 bytes in all, which must pass uncut.
    for (int i = 0; i < 400; ++i)
        astral += "\xF0\x9F\x98\x80"; // U+1F600, four bytes and two UTF-16 units.
    EXPECT_EQ(tts_cut_text(astral), astral);
    EXPECT_EQ(tts_cut_text(astral + "b"), astral);
    EXPECT_EQ(tts_cut_text("short"), "short");
}

TEST(Speech, ArgumentsEndOptionsBeforeTheText)
{
    using Args = std::vector<std::string>;
    EXPECT_EQ(tts_speak_arguments("-r 100", std::nullopt, 1.0f), (Args { "-r", "0", "--", "-r 100" }));
    EXPECT_EQ(tts_speak_arguments(" hi ", std::string("fa-IR"), 0.5f), (Args { "-r", "-50", "-l", "fa", "--", " hi " }));
    // An empty language still counts as given and yields "-l" with an empty argument.
    EXPECT_EQ(tts_speak_arguments("x", std::string(""), 3.0f), (Args { "-r", "100", "-l", "", "--", "x" }));
}

} // namespace velro
