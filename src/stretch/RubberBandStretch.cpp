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
// since it already runs on the module's worker. Formants are left alone: the
// pitch is never shifted, so there is nothing for them to keep, and R3 spends
// a fifth of its time on them when asked.
RB::Options optionsFor(Engine engine) {
    RB::Options o = RB::OptionProcessOffline | RB::OptionTransientsMixed | RB::OptionDetectorSoft |
                    RB::OptionChannelsTogether | RB::OptionThreadingNever;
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

// Gathers what the stretcher hands back into pieces for the caller: a short
// first one, so a player starts soon, then each twice the one before (up to
// two seconds), so every piece is made while the ones before it play even
// when the stretcher gets a small share of a busy machine.
class PieceGatherer {
public:
    // The sound ends at `length` frames, the length asked for.
    PieceGatherer(size_t channels, int rate, size_t length, const StretchPiece& piece)
        : ch_(channels), want_(size_t(rate) / 4), most_(size_t(rate) * 2), left_(length),
          piece_(piece) {}
    // `frames` planar float frames, saturated to 16 bits and interleaved.
    void add(const std::vector<std::vector<float>>& planes, size_t frames) {
        const size_t n = std::min(frames, left_);
        left_ -= n;
        const size_t base = pending_.size();
        pending_.resize(base + n * ch_);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < ch_; ++c) {
                const float v = std::lround(planes[c][i] * 32768.0f);
                pending_[base + i * ch_ + c] =
                    static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
            }
        if (pending_.size() >= want_ * ch_) {
            flush();
            want_ = std::min(want_ * 2, most_);
        }
    }
    // Frames still wanted.
    size_t left() const { return left_; }
    // Ends the sound with silence should the stretcher give out short.
    void finish() {
        pending_.resize(pending_.size() + left_ * ch_, 0);
        left_ = 0;
        flush();
    }
    void flush() {
        if (pending_.empty()) return;
        piece_(pending_.data(), pending_.size() / ch_);
        pending_.clear();
    }

private:
    size_t ch_, want_, most_, left_;
    const StretchPiece& piece_;
    std::vector<int16_t> pending_;
};

class RubberBandStretcher : public Stretcher {
public:
    explicit RubberBandStretcher(Engine engine) : engine_(engine) {}

    StretchResult stretch(const int16_t* samples, size_t frames, int channels, int rate,
                          double speed) override {
        std::vector<int16_t> all;
        StretchResult out = stretchInPieces(
            samples, frames, channels, rate, speed, [&](const int16_t* piece, size_t n) {
                all.insert(all.end(), piece, piece + n * size_t(channels));
            });
        if (out.error.empty()) out.samples = std::move(all);
        return out;
    }

    StretchResult stretchInPieces(const int16_t* samples, size_t frames, int channels, int rate,
                                  double speed, const StretchPiece& piece) override {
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
            run(samples, frames, channels, rate, speed, piece);
        } catch (const std::exception& e) {
            out.error = std::string("the stretcher failed: ") + e.what();
        }
        return out;
    }

private:
    void run(const int16_t* samples, size_t frames, int channels, int rate, double speed,
             const StretchPiece& piece) {
        const auto all = static_cast<size_t>(channels);
        if (all > 1 && sameInAllChannels(samples, frames, all)) {
            std::vector<int16_t> one(frames);
            for (size_t i = 0; i < frames; ++i)
                one[i] = samples[i * all];
            std::vector<int16_t> wide;
            run(one.data(), frames, 1, rate, speed, [&](const int16_t* mono, size_t n) {
                wide.resize(n * all);
                for (size_t i = 0; i < n; ++i)
                    for (size_t c = 0; c < all; ++c)
                        wide[i * all + c] = mono[i];
                piece(wide.data(), n);
            });
            return;
        }
        const size_t ch = all;
        RB rb(static_cast<size_t>(rate), ch, optionsFor(engine_), 1.0 / speed, 1.0);
        rb.setExpectedInputDuration(frames);
        // Small blocks: the first piece is out after a few of them.
        const size_t block = 4096;
        rb.setMaxProcessSize(block);
        std::vector<std::vector<float>> planes(ch, std::vector<float>(frames));
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < ch; ++c)
                planes[c][i] = samples[i * ch + c] * (1.0f / 32768.0f);
        std::vector<const float*> in(ch);
        const auto length = static_cast<size_t>(std::llround(double(frames) / speed));
        PieceGatherer out(ch, rate, length, piece);
        for (const bool study : {true, false})
            for (size_t at = 0; at < frames; at += block) {
                const size_t n = std::min(block, frames - at);
                for (size_t c = 0; c < ch; ++c)
                    in[c] = planes[c].data() + at;
                if (study) {
                    rb.study(in.data(), n, at + n == frames);
                } else {
                    rb.process(in.data(), n, at + n == frames);
                    drain(rb, out);
                }
            }
        // Offline and unthreaded, the final process() has made all there is.
        while (rb.available() > 0 && out.left() > 0)
            drain(rb, out);
        out.finish();
    }

    // Moves what the stretcher has ready to `out`.
    void drain(RB& rb, PieceGatherer& out) {
        const int ready = rb.available();
        if (ready <= 0) return;
        const auto n = static_cast<size_t>(ready);
        const size_t ch = rb.getChannelCount();
        drained_.resize(ch);
        std::vector<float*> planes(ch);
        for (size_t c = 0; c < ch; ++c) {
            if (drained_[c].size() < n) drained_[c].resize(n);
            planes[c] = drained_[c].data();
        }
        out.add(drained_, rb.retrieve(planes.data(), n));
    }

    std::vector<std::vector<float>> drained_; // reused between drains
    Engine engine_;
};

} // namespace

std::unique_ptr<Stretcher> makeRubberBandStretcher(Engine engine) {
    return std::make_unique<RubberBandStretcher>(engine);
}

} // namespace svk::stretch
