// Progress and cancellation of a long job that runs on a worker thread while
// another thread (a dialog, a terminal line) watches it. Every member may be
// called from any thread.
#pragma once
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace svk::align {

// Thrown inside the worker when the job was cancelled.
class JobCancelled : public std::runtime_error {
public:
    JobCancelled() : std::runtime_error("cancelled") {}
};

// The stages of a job that makes a lesson from a recording, in their order.
enum class JobStage {
    Preparing, // not started a stage yet
    ReadingRecording,
    LookingUpPronunciations,
    AligningWords,
    WritingLesson,
};

// The stage in English for a terminal line ("reading the recording"; empty
// before the first stage).
const char* stageName(JobStage stage);

struct JobProgress {
    double fraction = 0;     // 0..1 of the whole job
    double secondsLeft = -1; // estimate; -1 while unknown
    JobStage stage = JobStage::Preparing;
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
    void stage(JobStage stage, double from, double to);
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
    JobStage stage_ = JobStage::Preparing;
    bool finished_ = false;
};

} // namespace svk::align
