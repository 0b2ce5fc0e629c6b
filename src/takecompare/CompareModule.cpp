// The comparison module saruvok-compare: the comparer behind the player's
// comparison window (see TakeComparison.h). It holds the recognizer from the
// first comparison (or the warm-up) to the end of the run, and the free
// decoder from the first take of other words on.
#include "takecompare/FreeDecoder.h"
#include "takecompare/InputLevel.h"
#include "takecompare/TakeAnalysis.h"
#include "takecompare/TakeComparison.h"
#include "takecompare/TakeTiming.h"

#include <chrono>
#include <exception>
#include <future>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// pocketsphinx 5prealpha's phone-loop search leaks the list behind its
// segment iterator (a few bytes per window); not ours to free.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libpocketsphinx.so\nleak:libsphinxbase.so\n";
}
#endif

namespace {

using svk::takes::CompareInput;
using svk::takes::TakeComparison;

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class Comparer : public svk::takes::TakeComparer {
public:
    std::string warmUp() override {
        std::lock_guard lock(mutex_);
        try {
            timer_.warmUp();
            return {};
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    void prepare(const CompareInput& in) override {
        std::lock_guard lock(mutex_);
        try {
            if (in.rate <= 0 || in.model.empty()) return;
            timer_.prepareModel(svk::takes::toAnalysisRate(in.model, in.rate), in.words);
        } catch (const std::exception&) {
            // compare() meets the same fault and reports it.
        }
    }

    TakeComparison compare(const CompareInput& in) override {
        std::lock_guard lock(mutex_);
        TakeComparison out;
        try {
            if (in.rate <= 0) throw std::runtime_error("the sounds have no sample rate");
            if (in.model.empty()) throw std::runtime_error("the model holds no sound");
            const std::vector<float> model = svk::takes::toAnalysisRate(in.model, in.rate);
            const std::vector<float> take = svk::takes::toAnalysisRate(in.take, in.rate);
            // The curves and the warp on a second thread while the
            // recognizer times the words.
            auto curves = std::async(std::launch::async, [&] {
                const auto t0 = std::chrono::steady_clock::now();
                TakeComparison c;
                svk::takes::analyse(model, take, c);
                c.analysisSeconds = secondsSince(t0);
                return c;
            });
            const auto t0 = std::chrono::steady_clock::now();
            std::exception_ptr timingFault;
            try {
                timer_.time(take, in.words, out, model);
            } catch (...) {
                timingFault = std::current_exception();
            }
            out.timingSeconds = secondsSince(t0);
            TakeComparison c = curves.get();
            if (timingFault) std::rethrow_exception(timingFault);
            if (out.outcome == svk::takes::TakeOutcome::OtherWords) {
                // What was said instead; without it the advice still stands.
                try {
                    out.recognised = free_.decode(take);
                } catch (const std::exception&) {
                }
            }
            out.frameSeconds = c.frameSeconds;
            out.modelLow = std::move(c.modelLow);
            out.modelHigh = std::move(c.modelHigh);
            out.modelPitch = std::move(c.modelPitch);
            out.takeLow = std::move(c.takeLow);
            out.takeHigh = std::move(c.takeHigh);
            out.takePitch = std::move(c.takePitch);
            out.warp = std::move(c.warp);
            out.analysisSeconds = c.analysisSeconds;
            out.level = svk::takes::measureLevel(in.take, in.rate);
            out.takeSeconds = double(in.take.size()) / in.rate;
            out.ok = true;
        } catch (const std::exception& e) {
            out.ok = false;
            out.error = e.what();
        }
        return out;
    }

private:
    std::mutex mutex_;
    svk::takes::WordTimer timer_;
    svk::takes::FreeDecoder free_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) svk::takes::TakeComparer* svk_create_take_comparer() {
    return new Comparer();
}
