// Hand-over of work to the user-interface thread. The player posts its
// completions through a PostToUi function: in the app a queued call into the
// Qt event loop, in tests and tools a UiQueue that its owner drains.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace svk {

using UiTask = std::function<void()>;
using PostToUi = std::function<void(UiTask)>;

// A queue of posted tasks, run by whoever plays the user-interface thread:
// a test drains it when it wants (every ordering reproducible), a command-line
// tool waits on it as its event loop.
class UiQueue {
public:
    void post(UiTask task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_all();
    }

    PostToUi poster() {
        return [this](UiTask task) { post(std::move(task)); };
    }

    // Runs the tasks queued so far (not those they post); returns how many ran.
    int runPending() {
        std::deque<UiTask> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch.swap(tasks_);
        }
        for (auto& t : batch)
            t();
        return static_cast<int>(batch.size());
    }

    // Waits until a task is queued or the timeout passes, then runs what is
    // queued; returns how many ran.
    int waitAndRun(std::chrono::milliseconds timeout) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
        }
        return runPending();
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<UiTask> tasks_;
};

} // namespace svk
