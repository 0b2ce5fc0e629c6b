// The comparison module saruvok-compare: the comparer behind the player's
// comparison window (see TakeComparison.h). It holds the recognizer from the
// first comparison (or the warm-up) to the end of the run.
#include "takecompare/TakeAnalysis.h"
#include "takecompare/TakeComparison.h"
#include "takecompare/TakeTiming.h"

#include <chrono>
#include <exception>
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

    TakeComparison compare(const CompareInput& in) override {
        std::lock_guard lock(mutex_);
        TakeComparison out;
        try {
            if (in.rate <= 0) throw std::runtime_error("the sounds have no sample rate");
            if (in.model.empty()) throw std::runtime_error("the model holds no sound");
            auto t0 = std::chrono::steady_clock::now();
            const std::vector<float> model = svk::takes::toAnalysisRate(in.model, in.rate);
            const std::vector<float> take = svk::takes::toAnalysisRate(in.take, in.rate);
            svk::takes::analyse(model, take, out);
            out.analysisSeconds = secondsSince(t0);
            t0 = std::chrono::steady_clock::now();
            timer_.time(take, in.words, out, model);
            out.timingSeconds = secondsSince(t0);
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
};

} // namespace

extern "C" __attribute__((visibility("default"))) svk::takes::TakeComparer* svk_create_take_comparer() {
    return new Comparer();
}
