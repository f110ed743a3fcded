#include "platform/glob.hpp"

#include <gtest/gtest.h>

using platform::glob_pattern_compile;

TEST(GlobPattern, CapabilityWindowLabels)
{
    struct Case {
        std::string_view label;
        bool main, battle, private_window;
    };
    Case const cases[] = {
        { "main", true, false, false },
        { "MAIN", false, false, false },
        { "main ", false, false, false },
        { "velro-battle-", false, true, false },
        { "velro-battle-3", false, true, false },
        { "velro-battle-a-b", false, true, false },
        { "Velro-battle-3", false, false, false },
        { "velro-battle", false, false, false },
        { "private-", false, false, true },
        { "private-xyz", false, false, true },
        { "Private-xyz", false, false, false },
        { "velro-game", false, false, false },
        { "", false, false, false },
    };
    auto main = glob_pattern_compile("main");
    auto battle = glob_pattern_compile("velro-battle-*");
    auto private_window = glob_pattern_compile("private-*");
    ASSERT_TRUE(main && battle && private_window);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(main->matches(c.label), c.main);
        EXPECT_EQ(battle->matches(c.label), c.battle);
        EXPECT_EQ(private_window->matches(c.label), c.private_window);
    }
    EXPECT_EQ(battle->source(), "velro-battle-*");
}

TEST(GlobPattern, WildcardsAndSets)
{
    struct Case {
        std::string_view pattern, label;
        bool matches;
    };
    Case const cases[] = {
        { "*", "", true },
        { "a?c", "abc", true },
        { "a?c", "ac", false },
        { "a?c", "a\xC3\xA9" "c", true },
        { "*b*b*", "abab", true },
        { "*b*b*", "aab", false },
        { "a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false },
        { "[abc]x", "bx", true },
        { "[abc]x", "dx", false },
        { "[a-c]", "b", true },
        { "[!a-c]", "b", false },
        { "[!a-c]", "z", true },
        { "[]]", "]", true },
        { "w-[0-9]", "w-7", true },
        { "w-[0-9]", "w-77", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.label));
        auto pattern = glob_pattern_compile(c.pattern);
        ASSERT_TRUE(pattern) << pattern.error();
        EXPECT_EQ(pattern->matches(c.label), c.matches);
    }
}

TEST(GlobPattern, MalformedPatternsAreErrors)
{
    for (std::string_view bad : { "[abc", "x[", "[z-a]", "\xFF" }) {
        SCOPED_TRACE(bad);
        auto pattern = glob_pattern_compile(bad);
        ASSERT_FALSE(pattern);
        EXPECT_FALSE(pattern.error().empty());
    }
}
