#include "platform/thread.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

namespace {

// Uses about `bytes` of the stack, in frames the optimiser cannot fold away.
std::size_t use_stack(std::size_t bytes)
{
    volatile char frame[64 * 1024];
    std::memset(const_cast<char*>(frame), 1, sizeof frame);
    if (bytes <= sizeof frame)
        return frame[0];
    return frame[sizeof frame - 1] + use_stack(bytes - sizeof frame);
}

TEST(ThreadOnWindows, StackOfTheAskedSizeAndJoin)
{
    // Six MiB of frames overflow the default stack of 1 MiB; the 8 MiB reservation holds them.
    std::size_t used = 0;
    auto thread = platform::Thread::spawn("app-context", 0x800000, [&used] { used = use_stack(6 * 1024 * 1024); });
    ASSERT_TRUE(thread) << thread.error();
    thread->join();
    EXPECT_GT(used, 0u);
}

} // namespace
