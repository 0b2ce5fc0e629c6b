// The command-line side of lessons from recordings (see RecordingMain.h).
#include "RecordingMain.h"

#include "Interrupt.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace svk::build {

namespace {

// Rounds to whole seconds and gives M:SS, or H:MM:SS from an hour up: 65.4 gives "1:05" and 3725
// gives "1:02:05". A negative estimate prints "?".
std::string duration(double s) {
    if (s < 0) return "?";
    const int t = static_cast<int>(s + 0.5);
    char b[32];
    if (t >= 3600)
        std::snprintf(b, sizeof b, "%d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    else
        std::snprintf(b, sizeof b, "%d:%02d", t / 60, t % 60);
    return b;
}

} // namespace

// A worker thread runs the job while this thread polls its progress every 200 ms until it is
// finished.
int runRecordingBuild(RecordingRequest request) {
    RecordingLessonJob job(std::move(request));
    // The \r progress line is drawn only when both stdout and stderr are terminals, so redirected
    // output gets no overwritten lines.
    const bool terminal = isatty(STDERR_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
    // A signal cancels the job, which removes what it began to write.
    svk::tool::onInterrupt([&job] { job.control().cancel(); });
    std::thread worker([&] { job.run(); });
    size_t shown = 0;
    while (!job.control().progress().finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (terminal) {
            const auto p = job.control().progress();
            char line[160];
            std::snprintf(line, sizeof line, "\rsvk-build: %-26s %3d%%  %s left ", svk::align::stageName(p.stage),
                          static_cast<int>(p.fraction * 100), duration(p.secondsLeft).c_str());
            std::cerr << line << std::flush;
            // Remembered so the line can be blanked with the same number of spaces at the end.
            shown = std::string(line).size();
        }
    }
    worker.join();
    // Cleared only after join. onInterrupt(nullptr) returns only once a running cancel has ended,
    // so no cancel reaches the job after this point, and later signals clean up and exit.
    svk::tool::onInterrupt(nullptr);
    if (terminal && shown) std::cerr << "\r" << std::string(shown, ' ') << "\r" << std::flush;

    const RecordingResult& r = job.result();
    // Speech no text covers: a learner who pasted half the text learns it.
    for (const auto& [from, to] : r.uncoveredSpeech)
        std::cerr << "svk-build: warning: speech at " << recordingTime(from) << "-"
                  << recordingTime(to) << " is not in the text\n";
    if (!r.ok) {
        std::cerr << "svk-build: " << r.error << "\n";
        // A job cancelled by a signal exits with 128 + that signal, the same code the default
        // interrupt handling exits with.
        if (r.cancelled && svk::tool::interruptSignal()) return 128 + svk::tool::interruptSignal();
        return 1;
    }
    for (const auto& n : r.notes)
        std::cerr << "svk-build: note: " << n << "\n";
    std::cout << "svk-build: wrote " << r.lessonPath << " (" << r.sentences << " sentences, " << r.words
              << " words, " << r.clusters << " clusters, " << duration(r.seconds) << " of recording) and "
              << r.explanationPath << "\n";
    return 0;
}

} // namespace svk::build
