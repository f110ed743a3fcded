#pragma once

#include "platform/result.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A plain thread with a name and a stack size of its own choosing. It must be joined: the
// handle joins in its destructor if nobody did.
class Thread {
public:
    // An error when the system cannot start the thread. Names longer than the system allows
    // (15 bytes on Linux) are cut.
    static Result<Thread> spawn(std::string name, std::size_t stack_size, std::function<void()> body);

    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    ~Thread();

    void join();

private:
    struct Native;
    explicit Thread(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

} // namespace platform
