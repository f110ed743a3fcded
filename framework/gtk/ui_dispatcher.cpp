/*
 * Runs jobs from any thread on the GLib main context, using one locked queue and at most one
 * scheduled idle source. Posting adds a job and schedules the source if needed, draining empties
 * the queue on the loop's thread, and closing drops what is left. Blocking calls wait on a promise
 * that their queued job holds.
 */
#include "framework/gtk/ui_dispatcher.hpp"

#include <glib.h>

namespace framework::gtk {

void UiDispatcher::set_ui_thread(std::thread::id id)
{
    m_ui_thread.store(id, std::memory_order_release);
}

bool UiDispatcher::on_ui_thread() const
{
    return m_ui_thread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool UiDispatcher::post(std::function<void()> job)
{
    std::scoped_lock lock(m_mutex);
    if (m_closed)
        return false;
    m_queue.push_back(std::move(job));
    if (!m_scheduled) {
        m_scheduled = true;
        // The idle source holds the dispatcher alive until it has run.
        g_idle_add_full(G_PRIORITY_DEFAULT, &UiDispatcher::drain, new std::shared_ptr<UiDispatcher>(shared_from_this()),
            [](gpointer held) { delete static_cast<std::shared_ptr<UiDispatcher>*>(held); });
    }
    return true;
}

void UiDispatcher::close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::scoped_lock lock(m_mutex);
        m_closed = true;
        dropped.swap(m_queue);
    }
    // Destroyed outside the lock: a dropped job's captures may post in turn.
}

int UiDispatcher::drain(void* held)
{
    auto& dispatcher = **static_cast<std::shared_ptr<UiDispatcher>*>(held);
    for (;;) {
        std::function<void()> job;
        {
            std::scoped_lock lock(dispatcher.m_mutex);
            if (dispatcher.m_queue.empty()) {
                // Cleared under the lock that found the queue empty, so a concurrent post is
                // either seen by this loop or schedules a new source.
                dispatcher.m_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            job = std::move(dispatcher.m_queue.front());
            dispatcher.m_queue.pop_front();
        }
        // Runs without the lock, so a job may post or close; what it posts runs in this same
        // drain.
        job();
    }
}

platform::Result<void> UiDispatcher::call_and_wait_for_done(
    std::function<void(std::function<void(platform::Result<void>)> done)> start)
{
    if (on_ui_thread()) {
        // Waiting here would block the very loop that has to finish the work.
        start([](platform::Result<void>) {});
        return {};
    }
    auto promise = std::make_shared<std::promise<platform::Result<void>>>();
    auto future = promise->get_future();
    bool posted = post([promise, start = std::move(start)]() mutable {
        start([promise](platform::Result<void> result) mutable {
            if (promise) {
                promise->set_value(std::move(result));
                // A second call of this callback finds no promise and does nothing; setting a
                // value twice would throw.
                promise.reset();
            }
        });
    });
    if (!posted)
        return platform::Error("the event loop has ended");
    // With this reference gone, dropping the job destroys the promise and wakes the wait with an
    // error.
    promise.reset();
    return await_answer(future);
}

} // namespace framework::gtk
