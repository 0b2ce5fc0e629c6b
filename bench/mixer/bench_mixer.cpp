// bench_mixer: throughput of the voice-overlap mixer on a generated lesson.
//   mix_overlap_realtime_factor: seconds of mixed audio per CPU second for a
//     48-word sentence in 4 clauses at 75 % overlap, counting and filling pass
//     together.
//   mix_plain_vs_memcpy: plain-mode throughput over memcpy throughput for the
//     same output size, both measured in this run.
#include "MixFixture.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace svk::test;

namespace {

double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs fn until at least minSeconds of CPU time have passed; seconds per call.
template <class Fn> double timePerCall(Fn&& fn, double minSeconds = 1.0) {
    fn(); // warm up
    long n = 0;
    const double t0 = cpuSeconds();
    double t = t0;
    while (t - t0 < minSeconds) {
        fn();
        ++n;
        t = cpuSeconds();
    }
    return (t - t0) / static_cast<double>(n);
}

// One sentence of 48 words: 4 clauses of 3 phrases of 2 collocations of 2
// words, 0.2 to 0.35 s each with short pauses, over 44 100 Hz noise.
LessonFixture benchLesson() {
    LessonFixture f(44100);
    f.sentence(90, 30, 100);
    double t = 0.1;
    int n = 0;
    for (int c = 0; c < 4; ++c) {
        f.clause();
        for (int p = 0; p < 3; ++p) {
            f.phrase();
            for (int k = 0; k < 2; ++k) {
                f.collocation();
                for (int w = 0; w < 2; ++w, ++n) {
                    const double len = 0.2 + 0.15 * ((n * 7) % 11) / 10.0;
                    f.word(t, t + len, true);
                    t += len + 0.04;
                }
            }
        }
    }
    f.makeSource(static_cast<int64_t>((t + 0.5) * 44100),
                 [](int64_t i, int c) { return noiseSample(i, c, 16000); });
    return f;
}

} // namespace

int main() {
    LessonFixture f = benchLesson();
    TDorBase& m = f.model;
    const double bytesPerSec = m.getDataFormat.nAvgBytesPerSec;

    // Overlap mode at 75 %.
    const uint32_t ovEnd = m.MixCount(6, 0, true, 75, 0, false);
    std::vector<char> ovBuf(ovEnd, 0);
    const double ovCall = timePerCall([&] {
        const uint32_t n = m.MixCount(6, 0, true, 75, 0, false);
        m.MixSet(6, 0, true, 75, ovBuf.data(), 0, false);
        asm volatile("" : : "r"(n), "r"(ovBuf.data()) : "memory");
    });
    const double ovAudio = ovEnd / bytesPerSec;

    // Plain mode of the same sentence against memcpy of as many bytes.
    const uint32_t plainEnd = m.MixCount(6, 0, false, 0, 0, false);
    std::vector<char> plainBuf(plainEnd, 0), copyBuf(plainEnd, 0);
    const double plainCall = timePerCall([&] {
        const uint32_t n = m.MixCount(6, 0, false, 0, 0, false);
        m.MixSet(6, 0, false, 0, plainBuf.data(), 0, false);
        asm volatile("" : : "r"(n), "r"(plainBuf.data()) : "memory");
    });
    const char* src = f.source.empty() ? nullptr : reinterpret_cast<const char*>(f.source.data());
    const double copyCall = timePerCall([&] {
        std::memcpy(copyBuf.data(), src, plainEnd);
        asm volatile("" : : "r"(copyBuf.data()) : "memory");
    });

    std::printf("overlap 75 %%: %.2f s of audio (48 words) in %.1f us per count+set\n", ovAudio,
                ovCall * 1e6);
    std::printf("plain: %u bytes in %.1f us; memcpy of the same size: %.1f us\n", plainEnd,
                plainCall * 1e6, copyCall * 1e6);
    std::printf("FIGURE mix_overlap_realtime_factor: %.0f\n", ovAudio / ovCall);
    std::printf("FIGURE mix_plain_vs_memcpy: %.3f\n", copyCall / plainCall);
    return 0;
}
