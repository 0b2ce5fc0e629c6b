// A module's worker: one thread of its own that runs the posted tasks in
// order, started by the first task, and stopped by dropping what has not
// started and joining the one that runs.
#include "runtime/ModuleWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>

using svk::runtime::ModuleWorker;

TEST(ModuleWorker, RunsTasksInPostedOrderOnOneThreadOfItsOwn) {
    ModuleWorker worker("probe");
    EXPECT_FALSE(worker.running()) << "no thread before the first task";
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 5; ++i)
        done.push_back(worker.post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        }));
    for (auto& d : done)
        d.wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_TRUE(worker.running());
}

TEST(ModuleWorker, StopWaitsForTheRunningTaskAndDropsTheRest) {
    ModuleWorker worker("probe");
    std::promise<void> started;
    std::atomic<bool> release{false}, firstEnded{false}, secondRan{false};
    auto first = worker.post([&] {
        started.set_value();
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        firstEnded = true;
    });
    auto second = worker.post([&] { secondRan = true; });
    started.get_future().wait();
    std::thread stopper([&] { worker.stop(); });
    // Once stop() has begun, a new task is refused at once: only then is the
    // running one let go, so the second can no longer start.
    while (worker.post([] {}).wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    release = true;
    stopper.join();
    EXPECT_TRUE(firstEnded) << "stop() returned before the running task ended";
    EXPECT_FALSE(secondRan);
    EXPECT_FALSE(worker.running());
    // The dropped task's future is ready (its promise is broken), and so is a late one's.
    EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_THROW(second.get(), std::future_error);
    auto late = worker.post([&] { secondRan = true; });
    EXPECT_EQ(late.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(secondRan);
}
