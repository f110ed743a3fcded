/*
 * Runs a function on a POSIX thread with a chosen stack size. spawn hands the new thread a pointer
 * to a heap-allocated Native, which must therefore live until the thread ends; the destructor and
 * move assignment see to that by joining first.
 */
#include "platform/thread.hpp"

#include <cstring>
#include <pthread.h>

namespace platform {

struct Thread::Native {
    pthread_t id {};
    bool joinable = false;
    std::string name;
    std::function<void()> body;

    static void* run(void* argument)
    {
        auto* native = static_cast<Native*>(argument);
        ::pthread_setname_np(::pthread_self(), native->name.c_str());
        native->body();
        return nullptr;
    }
};

Result<Thread> Thread::spawn(std::string name, std::size_t stack_size, std::function<void()> body)
{
    auto native = std::make_unique<Native>();
    native->name = name.substr(0, 15);
    native->body = std::move(body);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    // Fails for a size below the system's minimum; the thread is then not created.
    int error = ::pthread_attr_setstacksize(&attributes, stack_size);
    if (error == 0)
        error = ::pthread_create(&native->id, &attributes, Native::run, native.get());
    ::pthread_attr_destroy(&attributes);
    if (error != 0)
        return Error(std::strerror(error));
    // From here on a join is owed. join clears the flag, so a second call does nothing.
    native->joinable = true;
    return Thread(std::move(native));
}

Thread::Thread(std::unique_ptr<Native> native)
    : m_native(std::move(native))
{
}

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        // The thread held so far still uses its Native, which the next line frees.
        join();
        m_native = std::move(other.m_native);
    }
    return *this;
}

Thread::~Thread()
{
    join();
}

void Thread::join()
{
    if (m_native && m_native->joinable) {
        ::pthread_join(m_native->id, nullptr);
        m_native->joinable = false;
    }
}

} // namespace platform
