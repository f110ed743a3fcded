#include "src/main/js_literal.hpp"

#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(QuoteJsLiteral, EscapesQuotesBackslashesControlsAndMarks)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    Case const cases[] = {
        { "", R"("")" },
        { "https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3",
          R"("https://app.velro.example/app/orvik-hub?standalone=1&sv=1.0.0.3")" },
        { R"(a"b\c)", R"("a\"b\\c")" },
        { "it's", R"("it's")" },
        { "\t\r\n", R"("\t\r\n")" },
        { "a\0b"s, R"("a\0b")" },
        { "a\0"s + "7", R"("a\u{0}7")" },
        { "\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")" },
        { "\u0085\u200c\u2066\ufeff", R"("\u{85}\u{200c}\u{2066}\u{feff}")" },
        { "e\u0301", R"("e\u{301}")" },
        { "\u0628\u0650", R"("ب\u{650}")" },
        { "\u0378", R"("\u{378}")" }, // Unassigned.
        { "\U0001F4E1 \u00e9", "\"\U0001F4E1 \u00e9\"" },
        { "\xff", "\"\uFFFD\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(velro::quote_js_literal(c.input), c.expected);
    }
}

TEST(QuoteJsLiteral, AJavaScriptEngineReadsBackTheSameText)
{
    std::string const texts[] = {
        "https://APP.velro.example:8443/app/x?a=\"1\"&b=\\2#f",
        "\0"s + "1\x02\x1b[0m\r\n\t'`${x}\u2028\u2029",
        "\u0628\u0650\u200c\u0654 e\u0301 \U0001F4E1 \ufeff\U000E0001",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        std::string literal = velro::quote_js_literal(text);
        auto output = platform::process_run_output(
            { NODE_EXECUTABLE, { "-e", "'use strict'; process.stdout.write(" + literal + ")" } });
        ASSERT_TRUE(output) << output.error();
        EXPECT_EQ(output->standard_error, "");
        EXPECT_EQ(output->standard_output, text);
    }
}
