#include "framework/runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace framework {

namespace {

// A queue served by worker threads. A pool with room grows a thread whenever work arrives and no
// worker is idle, so a job that blocks never holds up the next one while the pool has room.
class ThreadPool {
public:
    ThreadPool(std::size_t initial, std::size_t limit)
        : m_limit(limit)
    {
        std::scoped_lock lock(m_mutex);
        for (std::size_t i = 0; i < initial; ++i)
            start_worker();
    }

    void post(Task job)
    {
        std::scoped_lock lock(m_mutex);
        m_queue.push_back(std::move(job));
        if (m_idle < m_queue.size() && m_workers < m_limit)
            start_worker();
        m_ready.notify_one();
    }

private:
    void start_worker()
    {
        ++m_workers;
        // Detached: the pool lives as long as the process and must not hold up its exit.
        std::thread([this] { work(); }).detach();
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_ready.wait(lock, [this] { return !m_queue.empty(); });
            --m_idle;
            auto job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            try {
                job();
            } catch (std::exception const& error) {
                std::fprintf(stderr, "task failed: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "task failed\n");
            }
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Task> m_queue;
    std::size_t m_workers = 0;
    std::size_t m_idle = 0;
    std::size_t m_limit;
};

std::size_t worker_count()
{
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

// Never destroyed: tasks may still run while the process exits.
ThreadPool& task_pool()
{
    static auto* pool = new ThreadPool(0, worker_count());
    return *pool;
}

ThreadPool& blocking_pool()
{
    static auto* pool = new ThreadPool(0, 512);
    return *pool;
}

} // namespace

void spawn_task(Task task)
{
    task_pool().post(std::move(task));
}

namespace detail {

void spawn_on_blocking_pool(Task job)
{
    blocking_pool().post(std::move(job));
}

} // namespace detail

} // namespace framework
