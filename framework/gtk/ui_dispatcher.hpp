#pragma once

#include "platform/result.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace framework::gtk {

// Hands work to the UI (event-loop) thread. Posted work runs in the order it was posted. Once
// the loop has ended the dispatcher is closed: posting fails, and work still queued is dropped,
// which wakes every thread waiting for it with an error instead of leaving it hanging. Always
// held by a shared_ptr.
class UiDispatcher : public std::enable_shared_from_this<UiDispatcher> {
public:
    void set_ui_thread(std::thread::id id);
    bool on_ui_thread() const;

    // False when closed.
    bool post(std::function<void()> job);
    void close();

    // Runs the function on the UI thread and waits for its answer (at once when already there).
    template<typename T>
    platform::Result<T> call(std::function<platform::Result<T>()> function)
    {
        if (on_ui_thread())
            return function();
        auto promise = std::make_shared<std::promise<platform::Result<T>>>();
        auto future = promise->get_future();
        if (!post([promise, function = std::move(function)] { promise->set_value(function()); }))
            return platform::Error("the event loop has ended");
        promise.reset();
        return await_answer(future);
    }

    // Starts work on the UI thread that finishes later and waits for the finish. On the UI thread
    // it only starts the work and answers success.
    platform::Result<void> call_and_wait_for_done(std::function<void(std::function<void(platform::Result<void>)> done)> start);

private:
    // A job dropped before it ran breaks its promise: the loop has ended.
    template<typename T>
    static platform::Result<T> await_answer(std::future<platform::Result<T>>& future)
    {
        try {
            return future.get();
        } catch (std::future_error const&) {
            return platform::Error("the event loop has ended");
        }
    }

    static int drain(void* held);

    mutable std::mutex m_mutex;
    // Read on every page call; atomic so that the check takes no lock.
    std::atomic<std::thread::id> m_ui_thread;
    std::deque<std::function<void()>> m_queue;
    bool m_scheduled = false;
    bool m_closed = false;
};

} // namespace framework::gtk
