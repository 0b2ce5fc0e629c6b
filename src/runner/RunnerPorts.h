// The other parts the drill talks to: the element panel (overlap, current
// element, the mix buffer pair), the player, the mixer and a random source.
// The app adapts the real TWaveOutPl, TDorBase mixer and element panel to
// these; tests and svk-tool use small in-memory versions.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>

namespace svk {

// The element panel of the main window, as the drill uses it.
class ElementPanel {
public:
    virtual ~ElementPanel() = default;
    // cbPlayOverlap / EOvlpFlg follow `enabled`; the percentage is clamped to
    // [0, 100] into EOvlp (and shown "%3.1f" when enabled).
    virtual void setOverlap(bool enabled, double percent) = 0;
    // Makes the element current (SelectWPS) and shows its numbers.
    virtual void selectElement(int32_t tp, int32_t no) = 0;
    // Frees the buffer of the current slot and puts a zero-filled buffer of
    // `bytes` bytes there. False when it cannot be allocated (then the slot
    // holds no buffer and nothing should be played from it).
    virtual bool allocMixBuf(uint32_t bytes) = 0;
    // The buffer of the current slot and the size last allocated.
    virtual char* mixBuffer() = 0;
    virtual uint32_t mixSize() const = 0;
    // Flips the slot toggle; called after the buffer went to the player.
    virtual void toggleMixSlot() = 0;
};

// The PCM player as the drill uses it. A request made while another sound
// plays replaces it; a replaced or stopped request never completes. A
// finished request reaches LessonRunner::lsnSoundDone with its woWriteCd.
class RunnerPlayer {
public:
    virtual ~RunnerPlayer() = default;
    virtual void SetOptionWav(const char* pC, uint32_t sz) = 0;
    virtual void PlayOptionWav(int32_t woWriteCd, bool byProcFunc) = 0;
    virtual void woStop() = 0;
    // Whether the first sample of the latest request has been heard. A
    // player that cannot tell says yes.
    virtual bool requestHeard() { return true; }
    // A sound still being made: plays the first `ready` bytes of `p` and
    // each later part GrowWav tells of (see TWaveOutPl::PlayGrowingWav);
    // `expected` is about what it will come to, for those who watch the
    // requests. False from a player that cannot, which then gets the whole.
    virtual bool PlayGrowingWav(const char* p, uint32_t ready, uint32_t expected,
                                int32_t woWriteCd) {
        (void)p, (void)ready, (void)expected, (void)woWriteCd;
        return false;
    }
    virtual void GrowWav(uint32_t, bool) {}
};

// The voice-overlap mixer: lays out (MixCount) or mixes (MixSet) one element
// from byte offset ofsMix; both return the end offset, the same for the same
// arguments. tp 40 is a guide-announcement span.
class ElementMixer {
public:
    virtual ~ElementMixer() = default;
    virtual uint32_t MixCount(int32_t tp, int32_t no, bool fg, double ov, uint32_t ofsMix,
                              bool Mute) = 0;
    virtual uint32_t MixSet(int32_t tp, int32_t no, bool fg, double ov, char* pMix, uint32_t ofsMix,
                            bool Mute) = 0;
};

// Uniform draws for the random quiz.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform integer in [0, n); n > 0.
    virtual int32_t uniformInt(int32_t n) = 0;
    // A uniform real in [0, 1).
    virtual double uniformReal() = 0;
};

// Mersenne twister; seeded from the clock in the program, fixed in tests.
class StdRandom : public RandomSource {
public:
    explicit StdRandom(uint64_t seed) : engine_(seed) {}
    static uint64_t clockSeed() {
        return static_cast<uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
    }
    int32_t uniformInt(int32_t n) override {
        return std::uniform_int_distribution<int32_t>(0, n - 1)(engine_);
    }
    double uniformReal() override {
        double u = std::generate_canonical<double, 53>(engine_);
        return u < 1.0 ? u : 0.0; // some library versions can round up to 1
    }

private:
    std::mt19937_64 engine_;
};

} // namespace svk
