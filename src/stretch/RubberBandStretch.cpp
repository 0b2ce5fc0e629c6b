// Rubber Band's offline stretcher over 16-bit interleaved samples.
#include "stretch/RubberBandStretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace svk::stretch {
namespace {

using RB = RubberBand::RubberBandStretcher;

// Speech: the mixed transients keep consonants sharp without the phasiness
// of a full reset on every syllable; the channels are kept together so an
// overlapped voice does not wander between the ears; no threads of its own,
// since it already runs on the module's worker.
RB::Options optionsFor(Engine engine) {
    RB::Options o = RB::OptionProcessOffline | RB::OptionTransientsMixed | RB::OptionDetectorSoft |
                    RB::OptionChannelsTogether | RB::OptionFormantPreserved |
                    RB::OptionThreadingNever;
    if (engine == Engine::Faster) return o | RB::OptionEngineFaster;
    o |= RB::OptionEngineFiner;
    return engine == Engine::FinerShort ? o | RB::OptionWindowShort : o;
}

// Whether every frame holds the same sample in all channels: a plain play
// of a mono recording, stretched once and copied at half the cost.
bool sameInAllChannels(const int16_t* samples, size_t frames, size_t ch) {
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 1; c < ch; ++c)
            if (samples[i * ch + c] != samples[i * ch]) return false;
    return true;
}

class RubberBandStretcher : public Stretcher {
public:
    explicit RubberBandStretcher(Engine engine) : engine_(engine) {}

    StretchResult stretch(const int16_t* samples, size_t frames, int channels, int rate,
                          double speed) override {
        StretchResult out;
        if (channels <= 0 || rate <= 0) {
            out.error = "the sound has no channels or no sample rate";
            return out;
        }
        if (!(speed >= 0.25 && speed <= 4.0)) {
            out.error = "the speed is outside 0.25 to 4";
            return out;
        }
        if (frames == 0) return out;
        try {
            run(samples, frames, channels, rate, speed, out.samples);
        } catch (const std::exception& e) {
            out.samples.clear();
            out.error = std::string("the stretcher failed: ") + e.what();
        }
        return out;
    }

private:
    void run(const int16_t* samples, size_t frames, int channels, int rate, double speed,
             std::vector<int16_t>& result) {
        const auto all = static_cast<size_t>(channels);
        if (all > 1 && sameInAllChannels(samples, frames, all)) {
            std::vector<int16_t> one(frames);
            for (size_t i = 0; i < frames; ++i)
                one[i] = samples[i * all];
            std::vector<int16_t> mono;
            run(one.data(), frames, 1, rate, speed, mono);
            result.resize(mono.size() * all);
            for (size_t i = 0; i < mono.size(); ++i)
                for (size_t c = 0; c < all; ++c)
                    result[i * all + c] = mono[i];
            return;
        }
        const size_t ch = all;
        RB rb(static_cast<size_t>(rate), ch, optionsFor(engine_), 1.0 / speed, 1.0);
        rb.setExpectedInputDuration(frames);
        std::vector<std::vector<float>> planes(ch, std::vector<float>(frames));
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < ch; ++c)
                planes[c][i] = samples[i * ch + c] * (1.0f / 32768.0f);
        std::vector<const float*> in(ch);
        const size_t block = 8192;
        rb.setMaxProcessSize(block);
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t at = 0; at < frames; at += block) {
                const size_t n = std::min(block, frames - at);
                for (size_t c = 0; c < ch; ++c)
                    in[c] = planes[c].data() + at;
                const bool last = at + n == frames;
                if (pass == 0)
                    rb.study(in.data(), n, last);
                else {
                    rb.process(in.data(), n, last);
                    drain(rb, ch, result);
                }
            }
        }
        // Offline and unthreaded, the final process() has made all there is.
        while (rb.available() > 0)
            drain(rb, ch, result);
    }

    // Moves what the stretcher has ready into `result`, interleaved and
    // saturated to 16 bits.
    static void drain(RB& rb, size_t ch, std::vector<int16_t>& result) {
        int ready = rb.available();
        if (ready <= 0) return;
        const auto n = static_cast<size_t>(ready);
        std::vector<std::vector<float>> planes(ch, std::vector<float>(n));
        std::vector<float*> out(ch);
        for (size_t c = 0; c < ch; ++c)
            out[c] = planes[c].data();
        const size_t got = rb.retrieve(out.data(), n);
        const size_t base = result.size();
        result.resize(base + got * ch);
        for (size_t i = 0; i < got; ++i)
            for (size_t c = 0; c < ch; ++c) {
                const float v = std::lround(planes[c][i] * 32768.0f);
                result[base + i * ch + c] =
                    static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
            }
    }

    Engine engine_;
};

} // namespace

std::unique_ptr<Stretcher> makeRubberBandStretcher(Engine engine) {
    return std::make_unique<RubberBandStretcher>(engine);
}

} // namespace svk::stretch
