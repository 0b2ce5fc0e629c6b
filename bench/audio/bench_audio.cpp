// Timing of the player on the sound-server device, against a private
// PulseAudio daemon with a null sink (44.1 kHz s16le stereo, rewinds off).
//
// How the figures are taken. The stream asks the server for a 20 ms target
// latency. Every instant "at the server" comes from the stream's own timing
// information: PulseDevice::playedPosition() gives pa_stream_get_time(), the
// position in the stream's data of the sample being played now (the sink's
// latency taken off), together with the steady-clock time it was read. A data
// position p is played at wall time  at + (p - played)  for a reading taken
// while the stream plays; positions are bytes written into the stream, so a
// sound's first and last samples have known positions.
//   play_start_latency_ms: from the PlayOptionWav call to the wall time of the
//     sound's first sample, with the UI queue run at once as an idle event
//     loop would (median of the trials).
//   completion_delay_ms: from the wall time of the sound's last sample (from
//     the last reading before the end) to the moment the completion function
//     runs on the UI thread, here the thread draining the UI queue (median).
//   chain_gap_ms: the second sound is requested from the first one's
//     completion with byProcFunc true; the gap is the wall time of its first
//     sample minus that of the first sound's last sample (median). The same
//     gap counted in silent frames of the sink's monitor recording is printed
//     as chain_gap_monitor_ms.
#include "audio/PulseDevice.h"
#include "PulseRig.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kRate = 44100;
constexpr double kBytesPerSec = kRate * 4.0;

std::vector<char> tone(double seconds, int seed) {
    std::vector<char> pcm(size_t(seconds * kRate) * 4);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const int16_t s = int16_t(((i * 37 + seed) % 2000) + 500); // never silent
        std::memcpy(&pcm[i * 2], &s, 2);
    }
    return pcm;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Bench {
    svk::UiQueue ui;
    svk::PulseDevice* device = nullptr;
    std::unique_ptr<TWaveOutPl> player;
    std::vector<std::pair<int, Clock::time_point>> completions;
    std::function<void(int)> onCompletion;

    Bench() {
        auto dev = std::make_unique<svk::PulseDevice>();
        device = dev.get();
        player = std::make_unique<TWaveOutPl>(
            [this](int code) {
                completions.push_back({code, Clock::now()});
                if (onCompletion) onCompletion(code);
                return 1;
            },
            std::move(dev));
        player->setPostToUi(ui.poster());
    }

    // Wall time at which the data position `pos` (bytes) is played, from a
    // reading taken while the stream plays on the same side of pos.
    struct Reading {
        uint64_t usec;
        Clock::time_point at;
    };
    static Clock::time_point wallOf(uint64_t pos, const Reading& r) {
        const double posUsec = pos / kBytesPerSec * 1e6;
        return r.at + std::chrono::microseconds(int64_t(posUsec - double(r.usec)));
    }

    // Runs the UI loop until `n` completions, taking position readings.
    std::vector<Reading> runUntil(size_t n, Clock::duration timeout) {
        std::vector<Reading> readings;
        const auto end = Clock::now() + timeout;
        while (completions.size() < n && Clock::now() < end) {
            ui.waitAndRun(1ms);
            Reading r;
            if (device->playedPosition(r.usec, r.at)) readings.push_back(r);
        }
        return readings;
    }
};

} // namespace

int main() {
    svk::test::PulseRig rig;
    if (!rig.start(kRate)) {
        std::printf("bench_audio: skipped, no private PulseAudio: %s\n", rig.why().c_str());
        return 0;
    }
    Bench b;
    tWAVEFORMATEX f;
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = kRate;
    f.nAvgBytesPerSec = kRate * 4;
    f.nBlockAlign = 4;
    f.wBitsPerSample = 16;
    b.player->installRecording(f, svk::SampleBuffer(4));
    try {
        b.player->woOpen();
    } catch (const std::exception& e) {
        std::printf("bench_audio: skipped, device: %s\n", e.what());
        return 0;
    }

    std::vector<double> starts, delays, gaps, monitorGaps;
    const auto first = tone(0.25, 1), second = tone(0.25, 7);
    const int kTrials = 12;
    for (int t = 0; t < kTrials; ++t) {
        b.completions.clear();
        const bool record = t < 4;
        if (record) rig.startRecording();
        std::this_thread::sleep_for(100ms); // the stream is idle before each trial
        const uint64_t p0 = b.device->writtenBytes();
        const uint64_t p1 = p0 + first.size(), p2 = p1 + second.size();
        b.onCompletion = [&](int code) {
            if (code == 1) {
                b.player->SetOptionWav(second.data(), uint32_t(second.size()));
                b.player->PlayOptionWav(2, true);
            }
        };
        b.player->SetOptionWav(first.data(), uint32_t(first.size()));
        const auto request = Clock::now();
        b.player->PlayOptionWav(1, false);
        const auto readings = b.runUntil(2, 5s);
        if (b.completions.size() < 2) {
            std::printf("bench_audio: trial %d: completions missing\n", t);
            continue;
        }
        // The readings taken inside each sound, nearest to the instant wanted.
        auto nearest = [&](uint64_t from, uint64_t to, bool late) -> const Bench::Reading* {
            const Bench::Reading* best = nullptr;
            for (const auto& r : readings) {
                const double pos = r.usec / 1e6 * kBytesPerSec;
                if (pos <= double(from) || pos >= double(to)) continue;
                if (!best || late) best = &r;
            }
            return best;
        };
        const auto* inFirstEarly = nearest(p0, p1, false);
        const auto* inFirstLate = nearest(p0, p1, true);
        const auto* inSecondEarly = nearest(p1, p2, false);
        const auto* inSecondLate = nearest(p1, p2, true);
        if (!inFirstEarly || !inSecondEarly) {
            std::printf("bench_audio: trial %d: no timing readings\n", t);
            continue;
        }
        // Within one sound the stream plays at a steady rate, so the latest
        // reading inside it (the freshest timing) places both of its ends.
        starts.push_back(ms(Bench::wallOf(p0, *inFirstLate) - request));
        const auto endFirst = Bench::wallOf(p1, *inFirstLate);
        const auto startSecond = Bench::wallOf(p1, *inSecondLate);
        delays.push_back(ms(b.completions[0].second - endFirst));
        delays.push_back(ms(b.completions[1].second - Bench::wallOf(p2, *inSecondLate)));
        gaps.push_back(ms(startSecond - endFirst));
        if (record) {
            std::this_thread::sleep_for(200ms);
            const auto rec = rig.stopRecording();
            // Silent frames between the end of the first sound and the start
            // of the second in the sink's own output.
            const long a = svk::test::firstSoundFrame(rec);
            if (a >= 0 && size_t(a) * 4 + first.size() <= rec.size()) {
                long silent = 0;
                for (size_t i = size_t(a) * 4 + first.size(); i + 4 <= rec.size(); i += 4) {
                    if (std::memcmp(&rec[i], "\0\0\0\0", 4) != 0) break;
                    ++silent;
                }
                monitorGaps.push_back(silent * 1000.0 / kRate);
            }
        }
    }
    b.player->woClose();
    std::printf("trials: %d, sounds of 250 ms, 20 ms target latency\n", kTrials);
    std::printf("FIGURE play_start_latency_ms: %.1f\n", median(starts));
    std::printf("FIGURE completion_delay_ms: %.1f\n", median(delays));
    std::printf("FIGURE chain_gap_ms: %.1f\n", median(gaps));
    std::printf("FIGURE chain_gap_monitor_ms: %.1f\n", median(monitorGaps));
    return 0;
}
