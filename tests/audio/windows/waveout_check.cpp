// A Windows program (built with MinGW, run under Wine by run-under-wine.sh)
// that drives the player on the waveOut device through the system's own
// waveOut functions: a sound, a chained sound started from its completion,
// a sound cut short by the next request, and a stop. "compare FILE" then
// checks a recording of the output: both sounds bit-exact, in order.
#include "audio/DeviceFactory.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kRate = 22050;

// One second of a square wave; no sample is zero, so silence is easy to tell.
std::vector<char> squareWave(int16_t level, int halfPeriodFrames) {
    std::vector<char> pcm(kRate * 4);
    for (size_t frame = 0; frame < kRate; ++frame) {
        const int16_t v = (frame / halfPeriodFrames) % 2 ? level : int16_t(-level);
        for (int ch = 0; ch < 2; ++ch) {
            pcm[frame * 4 + ch * 2] = char(v & 0xff);
            pcm[frame * 4 + ch * 2 + 1] = char((v >> 8) & 0xff);
        }
    }
    return pcm;
}

const std::vector<char> soundA = squareWave(8000, 50);
const std::vector<char> soundB = squareWave(12000, 30);

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

int fail(const char* what) {
    std::printf("FAIL: %s\n", what);
    return 1;
}

int play() {
    // The factory's device on Windows, also for the kind "pulse".
    if (svk::defaultAudioKind() != "waveout" || svk::makeOutputDevice("pulse")->name() != "waveout")
        return fail("the factory does not choose the waveOut device");
    svk::UiQueue ui;
    std::vector<int> completions;
    TWaveOutPl* self = nullptr;
    bool chain = false;
    TWaveOutPl player(
        [&](int code) {
            completions.push_back(code);
            if (chain && code == 1) { // the next sound of a chain, from the completion
                self->SetOptionWav(soundB.data(), uint32_t(soundB.size()));
                self->PlayOptionWav(2, true);
            }
            return 0;
        },
        svk::makeOutputDevice(svk::defaultAudioKind()));
    self = &player;
    player.setPostToUi(ui.poster());
    tWAVEFORMATEX f;
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = kRate;
    f.nAvgBytesPerSec = kRate * 4;
    f.nBlockAlign = 4;
    f.wBitsPerSample = 16;
    player.installRecording(f, svk::SampleBuffer(4000));
    try {
        player.woOpen();
    } catch (const svk::DeviceOpenError& e) {
        std::printf("SKIP: no output device (waveOutOpen result %d)\n", resultCode(e.code()));
        return 2;
    }
    auto runFor = [&](size_t count, int ms) {
        const auto start = Clock::now();
        while (completions.size() < count && msSince(start) < ms)
            ui.waitAndRun(std::chrono::milliseconds(10));
    };

    // A sound and the next one chained from its completion.
    chain = true;
    const auto start = Clock::now();
    player.SetOptionWav(soundA.data(), uint32_t(soundA.size()));
    player.PlayOptionWav(1, false);
    runFor(2, 6000);
    chain = false;
    if (completions != std::vector<int>{1, 2}) return fail("chain of two sounds did not complete");
    std::printf("chain of 2 x 1 s completed after %lld ms\n", msSince(start));

    // A sound cut short by the next request completes nothing.
    player.SetOptionWav(soundA.data(), uint32_t(soundA.size()));
    player.PlayOptionWav(3, false);
    ui.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    player.SetOptionWav(soundB.data(), uint32_t(soundB.size()));
    const auto cut = Clock::now();
    player.PlayOptionWav(4, false);
    std::printf("request over a playing sound returned after %lld ms\n", msSince(cut));
    runFor(3, 4000);
    ui.waitAndRun(std::chrono::milliseconds(300));
    if (completions != std::vector<int>{1, 2, 4}) return fail("cut-short request completed");

    // A stop while a sound plays, then close.
    player.SetOptionWav(soundA.data(), uint32_t(soundA.size()));
    player.PlayOptionWav(5, false);
    ui.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    player.woStop();
    ui.waitAndRun(std::chrono::milliseconds(300));
    player.woClose();
    ui.runPending();
    if (completions != std::vector<int>{1, 2, 4}) return fail("stopped sound completed");
    std::printf("OK: completions 1 2 4\n");
    return 0;
}

// Where sound (a whole pcm) starts in the recording between frames from and
// to; -1 if it does not.
long find(const std::vector<char>& rec, const std::vector<char>& sound, long from, long to) {
    for (long frame = from; frame <= to && frame * 4 + long(sound.size()) <= long(rec.size());
         ++frame)
        if (std::equal(sound.begin(), sound.end(), rec.begin() + frame * 4)) return frame;
    return -1;
}

int compare(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> rec((std::istreambuf_iterator<char>(in)), {});
    long first = 0;
    while (first * 4 + 3 < long(rec.size()) && rec[first * 4] == 0 && rec[first * 4 + 1] == 0)
        ++first;
    const long a = find(rec, soundA, first, first);
    if (a != first) {
        // A gap inside the sound (an underrun of a busy machine) shows here.
        long same = 0;
        while (same < long(soundA.size()) && (first * 4 + same) < long(rec.size()) &&
               rec[first * 4 + same] == soundA[same])
            ++same;
        std::printf("first sound at frame %ld matches for %ld of %zu bytes\n", first, same,
                    soundA.size());
        return fail("the first sound is not in the recording bit-exact");
    }
    // The chained sound follows within half a second.
    const long b = find(rec, soundB, a + long(kRate), a + long(kRate) * 3 / 2);
    if (b < 0) {
        long next = a + long(kRate), same = 0;
        while (next * 4 + 1 < long(rec.size()) && rec[next * 4] == 0 && rec[next * 4 + 1] == 0)
            ++next;
        while (same < long(soundB.size()) && next * 4 + same < long(rec.size()) &&
               rec[next * 4 + same] == soundB[same])
            ++same;
        std::printf("after the first sound: sound at frame %ld matches the chained one for %ld "
                    "of %zu bytes\n",
                    next, same, soundB.size());
        return fail("the chained sound does not follow the first bit-exact (an underrun of a "
                    "busy machine shows this way too)");
    }
    std::printf("OK: both sounds bit-exact; chain gap %ld frames (%.1f ms)\n", b - a - long(kRate),
                (b - a - long(kRate)) * 1000.0 / kRate);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "compare") return compare(argv[2]);
    return play();
}
