#include "platform/env.hpp"
#include "platform/process.hpp"

#include <gtest/gtest.h>

// windows.h makes CREATE_NO_WINDOW a macro of the same value as platform::CREATE_NO_WINDOW.
#include <windows.h>

namespace {

std::string fixture(char const* name)
{
    auto value = platform::env_var_os(name);
    return value ? *value : std::string();
}

TEST(Process, ArgumentsArriveAsGiven)
{
    // Each argument must come back whole through the C runtime's parser: blanks, quotes and
    // backslashes before a quote or at the end are where quoting goes wrong.
    std::vector<std::string> const args = {
        "plain", "", "two words", "say \"hi\"", "C:\\path with space\\", "a\\\\b", "\\\"", "tab\there",
        "Installer Language", "\xD9\x81\xD8\xA7", " lead", "trail ",
    };
    auto output = platform::process_run_output({ .program = fixture("VELRO_ECHO_ARGS_EXE"), .args = args });
    ASSERT_TRUE(output) << output.error();
    std::string expected;
    for (auto const& arg : args)
        expected += "[" + arg + "]\n";
    EXPECT_EQ(output->standard_output, expected);
    EXPECT_EQ(output->exit_code, 0);
}

TEST(Process, StatusFlagsAndFailures)
{
    auto status = platform::process_run_status({ .program = "cmd", .args = { "/C", "exit 7" }, .output = platform::Stdio::Null,
        .creation_flags = CREATE_NO_WINDOW });
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, std::optional<int>(7));

    // Standard input is the null device: a program that reads it sees its end at once.
    auto read_input = platform::process_run_output({ .program = "cmd", .args = { "/C", "set /p line=&& echo got" } });
    ASSERT_TRUE(read_input) << read_input.error();

    EXPECT_FALSE(platform::process_run_output({ .program = "velro-no-such-program", .args = {} }));
    EXPECT_FALSE(platform::process_spawn({ .program = "velro-no-such-program", .args = {} }));
    EXPECT_TRUE(platform::process_spawn({ .program = "cmd", .args = { "/C", "exit 0" }, .output = platform::Stdio::Null }));
    // A NUL byte would cut the command line short, so that cmd would start with a part of it.
    EXPECT_FALSE(platform::process_spawn({ .program = "cmd", .args = { std::string("/C\0exit 0", 9) }, .output = platform::Stdio::Null }));
}

TEST(Process, OwnPathAndId)
{
    auto path = platform::current_exe_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->filename(), "velro_platform_test.exe");
    EXPECT_EQ(platform::current_process_id(), ::GetCurrentProcessId());
}

} // namespace
