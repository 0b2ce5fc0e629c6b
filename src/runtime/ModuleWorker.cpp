// The module's worker thread and its queue.
#include "runtime/ModuleWorker.h"

namespace svk::runtime {

ModuleWorker::~ModuleWorker() {
    stop();
}

std::future<void> ModuleWorker::post(std::packaged_task<void()> task) {
    std::future<void> done = task.get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return done; // the task goes here: its promise breaks, the future is ready
        tasks_.push_back(std::move(task));
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_one();
    return done;
}

void ModuleWorker::loop() {
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void ModuleWorker::stop() {
    std::deque<std::packaged_task<void()>> dropped;
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
        thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
    // Destroyed after the join, outside the lock: what they hold may post or lock.
}

bool ModuleWorker::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

} // namespace svk::runtime
