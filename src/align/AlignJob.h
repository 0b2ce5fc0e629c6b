// Progress and cancellation of a long job that runs on a worker thread while
// another thread (a dialog, a terminal line) watches it. Every member may be
// called from any thread.
#pragma once
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>

namespace svk::align {

// Thrown inside the worker when the job was cancelled.
class JobCancelled : public std::runtime_error {
public:
    JobCancelled() : std::runtime_error("cancelled") {}
};

struct JobProgress {
    double fraction = 0;     // 0..1 of the whole job
    double secondsLeft = -1; // estimate; -1 while unknown
    std::string stage;       // what is being done now, in English
    bool finished = false;
};

class JobControl {
public:
    // Watcher side.
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }
    JobProgress progress() const;

    // Worker side. A stage covers [from, to] of the whole job; report() gives
    // the fraction of the current stage done and throws JobCancelled once the
    // job is cancelled.
    void start();
    void stage(const std::string& name, double from, double to);
    void report(double fractionOfStage);
    void finish();
    // Throws JobCancelled when cancelled.
    void check() const {
        if (cancelled()) throw JobCancelled();
    }

private:
    std::atomic<bool> cancelled_{false};
    mutable std::mutex m_;
    std::chrono::steady_clock::time_point started_{};
    double from_ = 0, to_ = 1, fraction_ = 0;
    std::string stage_;
    bool finished_ = false;
};

} // namespace svk::align
