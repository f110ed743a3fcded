#pragma once

// The async runtime: a shared multi-thread task pool for asynchronous commands, and a separate
// blocking pool for work that waits on the network, the disk or a store. Both are created on
// first use and live as long as the process; their threads never hold up its exit.

#include "platform/result.hpp"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace framework {

// A task owns what it captures; move-only captures (a whole call) are fine.
using Task = std::move_only_function<void()>;

// Runs the task on a worker of the shared runtime; detached, nobody waits for it.
void spawn_task(Task task);

namespace detail {
void spawn_on_blocking_pool(Task job);
}

// A started blocking job; join it once.
template<typename T>
class BlockingJob {
public:
    explicit BlockingJob(std::future<T> future)
        : m_future(std::move(future))
    {
    }

    std::future<T>& future() { return m_future; }

private:
    std::future<T> m_future;
};

// Starts the job on the blocking pool.
template<typename F>
auto spawn_blocking_job(F job) -> BlockingJob<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    detail::spawn_on_blocking_pool([promise, job = std::move(job)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                job();
                promise->set_value();
            } else {
                promise->set_value(job());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return BlockingJob<T>(std::move(future));
}

// Waits for the job: its result, or an error when it threw ("blocking job failed: <what>") or
// was dropped before it ran ("blocking job cancelled").
template<typename T>
platform::Result<T> join_blocking_job(BlockingJob<T>&& job)
{
    try {
        if constexpr (std::is_void_v<T>) {
            job.future().get();
            return {};
        } else {
            return job.future().get();
        }
    } catch (std::future_error const&) {
        return platform::Error("blocking job cancelled");
    } catch (std::exception const& error) {
        return platform::Error(std::string("blocking job failed: ") + error.what());
    } catch (...) {
        return platform::Error("blocking job failed");
    }
}

} // namespace framework
