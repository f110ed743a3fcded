/*
 * Runs tasks and blocking jobs on the real process-wide pools, using promises to wait for detached
 * work; a task that never ran would hang its test rather than fail it.
 */
#include "framework/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>

namespace framework {
namespace {

TEST(Runtime, BlockingJobYieldsItsResultOrItsFailure)
{
    EXPECT_EQ(join_blocking_job(spawn_blocking_job([] { return 42; })).value(), 42);
    auto failed = join_blocking_job(spawn_blocking_job([]() -> int { throw std::runtime_error("disk gone"); }));
    EXPECT_EQ(failed.error(), "blocking job failed: disk gone");
}

TEST(Runtime, TasksRunBesideABlockedTask)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<int> answer;
    // This task holds one worker until the release below. The pool allows at least two, so the
    // second post starts another.
    spawn_task([released] { released.wait(); });
    spawn_task([&] { answer.set_value(7); });
    EXPECT_EQ(answer.get_future().get(), 7);
    release.set_value();
}

TEST(Runtime, TaskTakesMoveOnlyCaptures)
{
    std::promise<int> answer;
    auto owned = std::make_unique<int>(5);
    // A unique_ptr capture makes the lambda move-only, which std::function would reject.
    spawn_task([&answer, owned = std::move(owned)] { answer.set_value(*owned); });
    EXPECT_EQ(answer.get_future().get(), 5);
}

TEST(Runtime, TaskWaitsForItsBlockingJob)
{
    std::promise<std::string> answer;
    spawn_task([&] {
        auto job = spawn_blocking_job([] { return std::string("done"); });
        // Waiting here occupies a task worker while the job runs on the other pool, so the two
        // never compete for a thread.
        auto result = join_blocking_job(std::move(job));
        answer.set_value(result ? *result : result.error());
    });
    EXPECT_EQ(answer.get_future().get(), "done");
}

} // namespace
} // namespace framework
