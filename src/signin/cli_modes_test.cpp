#include "src/signin/cli_modes.hpp"

#include <gtest/gtest.h>

TEST(SigninMode, WholeSwitchesAnywhereStateWins)
{
    using velro::SigninMode;
    struct Case {
        std::vector<std::string> args;
        std::optional<SigninMode> expected;
    };
    Case const cases[] = {
        { { "shell" }, std::nullopt },
        { { "shell", "https://app.velro.example/", "--velro-signout" }, SigninMode::Signout },
        { { "shell", "--velro-signout", "x", "--velro-signin-state" }, SigninMode::State },
        { { "shell", "--velro-signout=1", "--VELRO-SIGNOUT", " --velro-signout" }, std::nullopt },
        { { "--velro-signout" }, SigninMode::Signout },
        { { "--velro-signin-state", "--velro-signout" }, SigninMode::State },
        { {}, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(velro::signin_mode(c.args), c.expected);
    }
}
