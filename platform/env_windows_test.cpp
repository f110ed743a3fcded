/*
 * Checks on Windows that absent, empty and set variables are told apart and that non-ASCII text
 * survives the round trip.
 */
#include "platform/env.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(EnvOnWindows, AbsentEmptyAndSetAreTold)
{
    ::SetEnvironmentVariableW(L"VELRO_ENV_TEST", nullptr);
    EXPECT_EQ(platform::env_var_os("VELRO_ENV_TEST"), std::nullopt);
    ASSERT_TRUE(platform::env_set_var("VELRO_ENV_TEST", ""));
    EXPECT_EQ(platform::env_var_os("VELRO_ENV_TEST"), std::optional<std::string>(""));
    // The literal is split because the letter a would otherwise be read as another hex digit of
    // the escape.
    ASSERT_TRUE(platform::env_set_var("VELRO_ENV_TEST", "\xD9\x81" "a"));
    EXPECT_EQ(platform::env_var_os("VELRO_ENV_TEST"), std::optional<std::string>("\xD9\x81" "a"));
    EXPECT_FALSE(platform::env_set_var("A=B", "1"));
}

} // namespace
