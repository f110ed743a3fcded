/*
 * Checks that the store keeps one value per type, the first registered, and that its pointers stay
 * the same after refused registrations.
 */
#include "framework/state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace framework {
namespace {

struct Counter {
    int start = 0;
};

TEST(StateStore, KeepsTheFirstValuePerType)
{
    StateStore store;
    EXPECT_EQ(store.get<Counter>(), nullptr);
    EXPECT_TRUE(store.manage(Counter { 1 }));
    auto* first = store.get<Counter>();
    EXPECT_FALSE(store.manage(Counter { 2 }));
    EXPECT_EQ(store.get<Counter>(), first);
    EXPECT_EQ(first->start, 1);
    EXPECT_TRUE(store.manage(std::string("other type")));
    EXPECT_EQ(*store.get<std::string>(), "other type");
}

// The mutex makes this type immovable, so it cannot be passed by value to manage.
struct Locked {
    std::mutex mutex;
    int value = 3;
};

TEST(StateStore, ValuesThatCannotMoveAreBuiltInPlace)
{
    StateStore store;
    EXPECT_TRUE(store.emplace<Locked>());
    auto* first = store.get<Locked>();
    first->value = 9;
    EXPECT_FALSE(store.emplace<Locked>());
    // A rebuilt value would read 3 again.
    EXPECT_EQ(store.get<Locked>()->value, 9);
}

TEST(StateStore, ConcurrentRegistrationKeepsOneValue)
{
    StateStore store;
    std::vector<std::thread> threads;
    std::atomic<int> winners = 0;
    // Each thread adds 1 if its value was taken and 0 if not, so the sum counts the winners. Which
    // one wins is open, hence no check of the value.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { winners += store.manage(Counter { i }); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(winners, 1);
    ASSERT_NE(store.get<Counter>(), nullptr);
}

} // namespace
} // namespace framework
