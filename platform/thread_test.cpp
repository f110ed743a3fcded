/*
 * Checks that a thread gets the name and stack size asked for, and that a stack size the system
 * refuses comes back as an error.
 */
#include "platform/thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

TEST(Thread, RunsWithItsNameAndStackSize)
{
    std::size_t stack_size = 0;
    char name[32] = {};
    auto thread = platform::Thread::spawn("velro-context-creation", 0x800000, [&] {
        pthread_attr_t attributes;
        ::pthread_getattr_np(::pthread_self(), &attributes);
        ::pthread_attr_getstacksize(&attributes, &stack_size);
        ::pthread_attr_destroy(&attributes);
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
    });
    ASSERT_TRUE(thread) << thread.error();
    // The captured locals are read after this, once the thread has finished writing them.
    thread->join();
    EXPECT_GE(stack_size, 0x800000u);
    EXPECT_STREQ(name, "velro-context-c");
}

TEST(Thread, AnImpossibleStackIsAnError)
{
    EXPECT_FALSE(platform::Thread::spawn("x", 1, [] {}));
}
