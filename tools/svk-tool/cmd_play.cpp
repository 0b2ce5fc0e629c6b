// svk-tool play: mixes one element as the player does, plays it through the
// player and the sound device, waits for its completion and says when it came.
#include "commands.h"

#include "model/ElementCount.h"

#include "audio/DeviceFactory.h"
#include "ElementArgs.h"
#include "audio/LessonLoad.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

using svk::tool::ElementOptions;

const char* kUsage = "usage: svk-tool play FILE --type T --no N [--overlap P] [--plain] "
                     "[--audio=null|pulse]\n";

double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

// Parses the options, rejects a type without sound before reading the file, loads the lesson onto
// the chosen device, and mixes the element into a buffer. It then plays the buffer and runs the
// player's posts on this thread until the completion arrives or the time limit passes.
int cmdPlay(int argc, char** argv) {
    std::string kind = "pulse";
    ElementOptions element;
    enum { Audio };
    const auto options = ElementOptions::with({{"audio", 0, true, Audio}});
    std::vector<std::string> operands;
    const bool read = svk::tool::readCommandLine(
        "svk-tool play", kUsage, argc, argv, options,
        [&](int id, const char* value) -> std::string {
            // element.take handles the shared element options and yields its answer when the id
            // was one of them; otherwise the id is --audio. An empty answer accepts the value.
            if (auto taken = element.take(id, value)) return *taken;
            kind = value;
            return kind == "pulse" || kind == "null" ? "" : "neither pulse nor null";
        },
        operands);
    if (!read) return 2;
    if (operands.empty() || !element.haveType || !element.haveNo)
        return svk::tool::usageMistake(kUsage);
    const std::string path = operands[0];
    const long long tp = element.tp, no = element.no;
    const double overlap = element.overlap;
    // The type is checked on an empty model, so a type without sound fails before the file is
    // read; kTypeAnnounce is let through here and meets the count check against the loaded model
    // below.
    if (tp != kTypeAnnounce && svk::elementCount(TDorBase(), tp) < 0) {
        std::fprintf(stderr,
                     "svk-tool play: type %lld has no sound (2 word, 3 collocation, 4 phrase, "
                     "5 clause, 6 sentence, 40 announcement)\n",
                     tp);
        return 2;
    }

    svk::UiQueue ui;
    bool completed = false;
    int completedCode = 0;
    auto completedAt = std::chrono::steady_clock::now();
    TDorBase model;
    // The completion callback only records the code and the time; the wait loop below watches
    // completed.
    TWaveOutPl player(
        [&](int code) {
            completed = true;
            completedCode = code;
            completedAt = std::chrono::steady_clock::now();
            return 1;
        },
        svk::makeOutputDevice(kind));
    // What the player posts runs inside ui.waitAndRun below, on this thread.
    player.setPostToUi(ui.poster());
    svk::SampleBuffer announce;
    try {
        svk::loadLesson(path, model, player, announce);
    } catch (const svk::DeviceOpenError& e) {
        std::fprintf(stderr, "svk-tool play: the %s device cannot be opened: %s\n", kind.c_str(),
                     svk::openFailureBoxText(e.code()).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    const long long count = svk::elementCount(model, tp);
    // A negative count also fails here: with count -1, no 0 gives 0 >= -1. From here on, each
    // early return closes the player first.
    if (no < 0 || no >= count) {
        std::fprintf(stderr, "svk-tool play: %s has no element %lld (it has %lld)\n", path.c_str(),
                     no, count);
        player.woClose();
        return 1;
    }
    const bool fg = !element.plain;
    const auto t = static_cast<int32_t>(tp), n = static_cast<int32_t>(no);
    // This first pass only counts the bytes; MixSet repeats it with the same arguments to fill the
    // buffer.
    const uint32_t end = model.MixCount(t, n, fg, overlap, 0, false);
    if (!model.MixRefusal.empty()) { // refused before anything is allocated
        std::fprintf(stderr, "svk-tool play: %s\n", model.MixRefusal.c_str());
        player.woClose();
        return 1;
    }
    std::vector<char> buf;
    try {
        buf.assign(end, 0);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "svk-tool play: not enough memory for %u bytes\n", end);
        player.woClose();
        return 1;
    }
    model.MixSet(t, n, fg, overlap, buf.data(), 0, false);
    const tWAVEFORMATEX fmt = player.getDataFormat();
    // For example, 176,400 bytes at 176,400 bytes a second last 1000 ms; a zero rate gives 0.
    const double soundMs = fmt.nAvgBytesPerSec ? 1000.0 * end / fmt.nAvgBytesPerSec : 0.0;
    std::printf("playing type %lld no %lld: %u bytes, %.1f ms (%s) on the %s device\n", tp, no, end,
                soundMs, fg && tp != kTypeAnnounce ? "overlapped" : "plain", kind.c_str());
    std::fflush(stdout);
    if (end == 0) {
        std::printf("nothing to play: an empty sound never completes\n");
        player.woClose();
        return 0;
    }

    // This thread is the user-interface thread: it runs what the player posts.
    constexpr int kCode = 1024;
    player.SetOptionWav(buf.data(), end);
    const auto requested = std::chrono::steady_clock::now();
    player.PlayOptionWav(kCode, false);
    // The limit is the sound's length plus five seconds of slack, so a 1000 ms sound is waited on
    // for up to 6000 ms.
    const double limitMs = soundMs + 5000;
    // Each turn gives waitAndRun up to 5 ms to run the player's posts, then looks at completed
    // again.
    while (!completed && msSince(requested) < limitMs)
        ui.waitAndRun(std::chrono::milliseconds(5));
    // The player is closed before buf goes out of scope, whether or not the completion came.
    player.woClose();
    if (!completed) {
        std::fprintf(stderr, "svk-tool play: no completion within %.0f ms\n", limitMs);
        return 1;
    }
    // The time is measured from the play request, so the printed difference (for example +12.3 ms
    // for 1012.3 against 1000) is the delay past the sound's own length.
    const double afterMs =
        std::chrono::duration<double, std::milli>(completedAt - requested).count();
    std::printf("completion %d after %.1f ms (sound %.1f ms, %+.1f ms)\n", completedCode, afterMs,
                soundMs, afterMs - soundMs);
    return 0;
}
