#include "platform/process.hpp"

#include <gtest/gtest.h>

TEST(Process, ArgumentsPassUnchangedAndBothStreamsAreCaptured)
{
    auto output = platform::process_run_output({ "sh", { "-c", "printf '%s|' \"$@\"; echo err >&2; exit 3",
                                                         "sh", "a b", "$HOME", "'\"", "" } });
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->standard_output, "a b|$HOME|'\"||");
    EXPECT_EQ(output->standard_error, "err\n");
    EXPECT_EQ(output->exit_code, 3);
}

TEST(Process, StandardInputIsTheNullDevice)
{
    auto output = platform::process_run_output({ "cat", {} });
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->standard_output, "");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotBlock)
{
    auto output = platform::process_run_output(
        { "sh", { "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2" } });
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->standard_output.size(), 300000u);
    EXPECT_EQ(output->standard_error.size(), 300000u);
}

TEST(Process, AMissingProgramIsAnError)
{
    auto output = platform::process_run_output({ "velro-no-such-program", { "x" } });
    ASSERT_FALSE(output);
    EXPECT_NE(output.error().find("cannot start velro-no-such-program"), std::string::npos);
    EXPECT_FALSE(platform::process_run_output({ "sh", { std::string("a\0b", 3) } }));
}

TEST(Process, ASignalledProgramHasNoExitCode)
{
    auto output = platform::process_run_output({ "sh", { "-c", "kill -9 $$" } });
    ASSERT_TRUE(output) << output.error();
    EXPECT_FALSE(output->exit_code.has_value());
}
