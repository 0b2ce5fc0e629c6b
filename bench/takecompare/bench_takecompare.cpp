// bench_takecompare: how long the learner waits for the comparison of a take.
//
// The model is three sentences from the HTS voice (cmu_us_slt_arctic_hts),
// the take the same sentences from the diphone voice kal, both at 44100 Hz;
// the take is 10 s long with its speech from 0.4 s on. The comparer comes
// from the module saruvok-compare, opened with dlopen as the player opens it.
//
// compare_ready_ms: from the end of the take (compare() called) to the
// comparison ready to paint (curves, warp and word times all done), with the
// recognizer already warm (the player warms it when recording is switched
// on) and the model not aligned before (the first take of an element): the
// median of 5 runs, each with a model that differs in one sample. Also
// printed for the notes: the same with the model prepared while the learner
// spoke (prepare() at the turn's start), and cold: opening the module and
// comparing without warm-up or preparing.
#include "builder/Speech.h"
#include "takecompare/TakeComparison.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 44100;

const std::vector<std::string> kText = {
    "The morning train was crowded with students and office workers.",
    "She found a seat near the window and opened her book.",
};

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of the whole process (all threads), milliseconds.
double cpuMs() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The sentences one after another with 0.3 s between them, after `lead`
// seconds of silence; the words' times on that axis.
svk::takes::CompareInput speak(const std::string& voice, double lead, std::vector<svk::takes::ModelWord>* words) {
    const auto spoken = svk::build::synthesize(kText, kRate, voice);
    svk::takes::CompareInput in;
    in.rate = kRate;
    std::vector<int16_t>& x = in.model;
    x.assign(static_cast<size_t>(lead * kRate), 0);
    for (const auto& s : spoken) {
        const double base = static_cast<double>(x.size()) / kRate;
        if (words)
            for (const auto& t : s.tokens)
                words->push_back({t.name, base + t.start, base + t.end});
        x.insert(x.end(), s.samples.begin(), s.samples.end());
        x.resize(x.size() + static_cast<size_t>(0.3 * kRate), 0);
    }
    return in;
}

} // namespace

int main() {
    svk::takes::CompareInput input;
    try {
        std::vector<svk::takes::ModelWord> words;
        input = speak("cmu_us_slt_arctic_hts", 0.2, &words);
        input.words = std::move(words);
        input.take = speak("kal_diphone", 0.4, nullptr).model;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_takecompare: %s\n", e.what());
        return 1;
    }
    std::printf("take speech ends at %.1f s\n", static_cast<double>(input.take.size()) / kRate);
    input.take.resize(static_cast<size_t>(10 * kRate), 0);
    std::printf("model %.1f s, take %.1f s, %zu words\n", static_cast<double>(input.model.size()) / kRate,
                static_cast<double>(input.take.size()) / kRate, input.words.size());

    auto t0 = std::chrono::steady_clock::now();
    void* module = dlopen(SVK_COMPARE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "bench_takecompare: %s\n", dlerror());
        return 1;
    }
    auto create = reinterpret_cast<SvkCreateTakeComparer>(dlsym(module, kSvkCreateTakeComparerSymbol));
    if (!create) {
        std::fprintf(stderr, "bench_takecompare: the module has no factory\n");
        return 1;
    }
    std::unique_ptr<svk::takes::TakeComparer> cold(create());
    const svk::takes::TakeComparison first = cold->compare(input);
    const double coldMs = msSince(t0);
    if (!first.ok) {
        std::fprintf(stderr, "bench_takecompare: %s\n", first.error.c_str());
        return 1;
    }
    std::printf("cold: %d of %zu words heard, average %+.0f ms\n", first.heardWords, first.words.size(),
                first.averageOffsetMs);
    cold.reset();

    std::unique_ptr<svk::takes::TakeComparer> comparer(create());
    t0 = std::chrono::steady_clock::now();
    if (const std::string e = comparer->warmUp(); !e.empty()) {
        std::fprintf(stderr, "bench_takecompare: %s\n", e.c_str());
        return 1;
    }
    const double warmUpMs = msSince(t0);
    std::vector<double> prepared, unprepared, analysis, timing, cpu;
    for (int run = 0; run < 5; ++run) {
        input.model[0] = static_cast<int16_t>(run + 1); // a model not seen before
        comparer->prepare(input);                        // during the turn
        t0 = std::chrono::steady_clock::now();
        const auto r = comparer->compare(input);
        prepared.push_back(msSince(t0));
        analysis.push_back(r.analysisSeconds * 1000);
        timing.push_back(r.timingSeconds * 1000);
        if (!r.ok || r.heardWords == 0) {
            std::fprintf(stderr, "bench_takecompare: the take was not timed: %s\n", r.error.c_str());
            return 1;
        }
        input.model[0] = static_cast<int16_t>(run + 101);
        const double c0 = cpuMs();
        t0 = std::chrono::steady_clock::now();
        comparer->compare(input);
        unprepared.push_back(msSince(t0));
        cpu.push_back(cpuMs() - c0);
    }
    std::printf("warm-up %.0f ms; prepared: analysis %.0f ms beside timing %.0f ms (medians)\n", warmUpMs,
                median(analysis), median(timing));
    std::printf("FIGURE compare_ready_ms: %.0f\n", median(unprepared));
    std::printf("compare_ready_prepared_ms: %.0f\n", median(prepared));
    // Under load from other programs the wall time grows; the work does not.
    std::printf("compare_cpu_ms: %.0f (all threads; the machine has %ld cores)\n", median(cpu),
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("compare_ready_cold_ms: %.0f\n", coldMs);
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    std::printf("peak resident memory: %ld MB\n", use.ru_maxrss / 1024);
    return 0;
}
