// The one long-lived thread of a module: windows post tasks to it and it
// runs them one after another, in the order posted. The thread starts with
// the first task, so a module nobody uses costs nothing at start. Results go
// back to the user-interface thread through the poster the caller hands its
// task; the worker itself knows nothing of windows.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace svk::runtime {

class ModuleWorker {
public:
    explicit ModuleWorker(std::string name) : name_(std::move(name)) {}
    // stop(): the worker is joined.
    ~ModuleWorker();
    ModuleWorker(const ModuleWorker&) = delete;
    ModuleWorker& operator=(const ModuleWorker&) = delete;

    // Queues `task`; the future becomes ready when it has run, or when it is
    // dropped by stop() before it started. After stop() nothing is queued and
    // the future is ready at once.
    std::future<void> post(std::packaged_task<void()> task);
    template <class F> std::future<void> post(F&& f) {
        return post(std::packaged_task<void()>(std::forward<F>(f)));
    }

    // Drops the tasks that have not started, waits for the one running and
    // joins the thread. For the end of the run: a task that blocks must be
    // told to stop (cancelled) first by whoever posted it.
    void stop();

    const std::string& name() const { return name_; }
    bool running() const;

private:
    void loop();

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    std::thread thread_;
    bool stopping_ = false;
};

} // namespace svk::runtime
