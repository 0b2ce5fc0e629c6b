/*
 * Keeps a worker job's progress, under one mutex so that any thread may read it. The worker calls
 * start(), then stage() for each range of the whole job, then report() with the share of that
 * stage done, and finally finish(). The watcher polls progress(). The fraction never falls back.
 */
#include "align/AlignJob.h"

#include <algorithm>

namespace svk::align {

const char* stageName(JobStage stage) {
    switch (stage) {
    case JobStage::Preparing:
        return ""; // the line shows only the percentage then
    case JobStage::ReadingRecording:
        return "reading the recording";
    case JobStage::LookingUpPronunciations:
        return "looking up pronunciations";
    case JobStage::AligningWords:
        return "aligning the words";
    case JobStage::WritingLesson:
        return "writing the lesson";
    }
    return "";
}

JobProgress JobControl::progress() const {
    std::lock_guard lock(m_);
    JobProgress p;
    p.fraction = fraction_;
    p.stage = stage_;
    p.finished = finished_;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // secondsLeft stays -1 until past 2% and half a second. For example, 10 s elapsed at 0.25
    // gives 10 × 0.75 / 0.25 = 30 s left.
    if (finished_)
        p.secondsLeft = 0;
    else if (fraction_ > 0.02 && elapsed > 0.5)
        p.secondsLeft = elapsed * (1 - fraction_) / fraction_;
    return p;
}

void JobControl::start() {
    std::lock_guard lock(m_);
    started_ = std::chrono::steady_clock::now();
    fraction_ = 0;
    finished_ = false;
}

void JobControl::stage(JobStage stage, double from, double to) {
    check();
    std::lock_guard lock(m_);
    stage_ = stage;
    from_ = from;
    to_ = to;
    fraction_ = std::max(fraction_, from);
}

void JobControl::report(double f) {
    check();
    std::lock_guard lock(m_);
    // For a stage spanning 0.2–0.6, f = 0.5 maps to 0.4. Out-of-range f is clamped first.
    fraction_ = std::max(fraction_, from_ + (to_ - from_) * std::clamp(f, 0.0, 1.0));
}

void JobControl::finish() {
    std::lock_guard lock(m_);
    fraction_ = 1;
    finished_ = true;
}

} // namespace svk::align
