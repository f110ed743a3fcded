#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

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

TEST(Process, RunStatusGivesTheExitCodeAndSilencesOutputWhenAsked)
{
    auto status = platform::process_run_status({ "sh", { "-c", "exit 4" } });
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 4);
    testing::internal::CaptureStdout();
    status = platform::process_run_status({ "echo", { "loud" }, platform::Stdio::Null });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(platform::process_run_status({ "velro-no-such-program", {} }));
}

TEST(Process, SpawnDoesNotWaitAndLeavesNoZombie)
{
    auto folder = std::filesystem::temp_directory_path() / ("velro-spawn-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto marker = folder / "done";
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::process_spawn({ "sh", { "-c", "sleep 0.3; : > \"$0\"", marker.string() } }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(marker));
    // Once the child has ended, the reaper has collected it: no child of ours is left.
    for (int i = 0; i < 100 && ::waitpid(-1, nullptr, WNOHANG) != -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(platform::process_spawn({ "velro-no-such-program", {} }));
}

TEST(Process, CurrentExePathIsThisTestProgram)
{
    auto path = platform::current_exe_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->filename(), "velro_platform_test");
}
