#include "framework/gtk/ui_dispatcher.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace framework::gtk {
namespace {

// The test thread plays the UI thread and turns the default main context by hand.
class Dispatcher : public ::testing::Test {
protected:
    Dispatcher() { ui->set_ui_thread(std::this_thread::get_id()); }

    void turn_until(std::atomic<bool> const& done)
    {
        while (!done)
            g_main_context_iteration(nullptr, FALSE);
    }

    std::shared_ptr<UiDispatcher> ui = std::make_shared<UiDispatcher>();
};

TEST_F(Dispatcher, CallsFromOtherThreadsRunOnTheUiThreadInOrder)
{
    std::vector<int> order;
    std::atomic<bool> done = false;
    platform::Result<int> answer = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            ui->post([&order, i] { order.push_back(i); });
        answer = ui->call<int>([&]() -> platform::Result<int> {
            EXPECT_TRUE(ui->on_ui_thread());
            return int(order.size());
        });
        done = true;
    });
    turn_until(done);
    worker.join();
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(answer.value(), 3);
    EXPECT_EQ(ui->call<int>([] { return platform::Result<int>(7); }).value(), 7);
}

TEST_F(Dispatcher, ClosingWakesWaitersAndRefusesNewWork)
{
    std::atomic<bool> done = false;
    platform::Result<int> answer = 0;
    std::thread worker([&] {
        answer = ui->call<int>([] { return platform::Result<int>(1); });
        done = true;
    });
    // Nobody turns the loop, so the call is still queued (or not yet posted) when the loop
    // ends: the waiter must wake with an error, not hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ui->close();
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(answer.error(), "the event loop has ended");
    EXPECT_FALSE(ui->post([] {}));
    std::thread late([&] { answer = ui->call<int>([] { return platform::Result<int>(2); }); });
    late.join();
    EXPECT_EQ(answer.error(), "the event loop has ended");
}

} // namespace
} // namespace framework::gtk
