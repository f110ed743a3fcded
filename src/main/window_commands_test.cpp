#include "src/main/window_commands.hpp"

#include <gtest/gtest.h>

#include <limits>

TEST(OpenWindowLabel, KeepsLabelCharactersOnlyAndAtMost48)
{
    struct Case {
        std::optional<std::string> requested;
        std::string expected;
    };
    std::string const sixty(60, 'a');
    Case const cases[] = {
        { std::nullopt, "velro-game" },
        { "My Game!/é", "MyGame" },
        { "", "velro-game" },
        { "!?/ .:", "velro-game" },
        { "velro-battle-7", "velro-battle-7" },
        { "private-x_Y9", "private-x_Y9" },
        { sixty, std::string(48, 'a') },
        // 48 kept characters, not 48 characters of the request.
        { "*" + std::string(47, 'b') + "**cd", std::string(47, 'b') + "c" },
        // Non-ASCII letters are dropped whole, byte by byte, never cut into a broken character.
        { "ﺏal" "\xC3\xA9" "\xE2\x80\x8B" "b", "alb" },
        { std::string("a\0b", 3), "ab" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.requested.value_or("(absent)"));
        EXPECT_EQ(velro::open_window_label(c.requested), c.expected);
    }
}

TEST(WindowSizes, DefaultsAndClampsOfBothCommands)
{
    using velro::open_window_size;
    using velro::window_ctl_size;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> width, height;
        double ctl_width, ctl_height;
        double open_width, open_height;
    };
    Case const cases[] = {
        { std::nullopt, std::nullopt, 1280, 800, 1280, 800 },
        { 100, 100, 320, 240, 480, 360 },
        { 200, 300, 320, 300, 480, 360 },
        { 10000, 5000, 7680, 4320, 7680, 4320 },
        { 1000.5, 700.25, 1000.5, 700.25, 1000.5, 700.25 },
        { 320, 240, 320, 240, 480, 360 },
        { 7680, 4320, 7680, 4320, 7680, 4320 },
        { -5, 0, 320, 240, 480, 360 },
        { infinity, -infinity, 7680, 240, 7680, 360 },
        { 640, std::nullopt, 640, 800, 640, 800 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width.value_or(-1) << " x " << c.height.value_or(-1));
        auto ctl = window_ctl_size(c.width, c.height);
        EXPECT_EQ(ctl.width, c.ctl_width);
        EXPECT_EQ(ctl.height, c.ctl_height);
        auto opened = open_window_size(c.width, c.height);
        EXPECT_EQ(opened.width, c.open_width);
        EXPECT_EQ(opened.height, c.open_height);
    }
}
