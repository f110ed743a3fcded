/*
 * Checks that an unset variable, an empty one and one with a value read back differently, and that
 * a name which is empty or contains an equals sign is refused.
 */
#include "platform/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Env, AbsentAndEmptyAreDifferent)
{
    ::unsetenv("VELRO_ENV_TEST");
    EXPECT_FALSE(platform::env_var_os("VELRO_ENV_TEST").has_value());
    ASSERT_TRUE(platform::env_set_var("VELRO_ENV_TEST", ""));
    EXPECT_EQ(platform::env_var_os("VELRO_ENV_TEST"), std::optional<std::string>(""));
    ASSERT_TRUE(platform::env_set_var("VELRO_ENV_TEST", "1"));
    EXPECT_EQ(platform::env_var_os("VELRO_ENV_TEST"), std::optional<std::string>("1"));
}

TEST(Env, BadNamesAreErrors)
{
    EXPECT_FALSE(platform::env_set_var("", "1"));
    EXPECT_FALSE(platform::env_set_var("A=B", "1"));
}
