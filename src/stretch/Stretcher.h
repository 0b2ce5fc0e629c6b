// Changing the speed of a sound without changing its pitch: the interface the
// module saruvok-stretch exports (Rubber Band behind it). Pure C++, so the
// player, the tools and the tests hold a stretcher without seeing the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svk::stretch {

// Rubber Band's engines: Finer (R3) with its standard window, the same with
// its short window (about three times as fast), and Faster (R2).
enum class Engine { Finer = 0, Faster = 1, FinerShort = 2 };
// The engine the player uses: R3 with the short window keeps the pitch as
// well as the standard window (within 0.1 %) at a third of its cost, and
// runs about as fast as R2, which moves the pitch by over 1 % (bench_stretch).
inline constexpr Engine kPlayerEngine = Engine::FinerShort;

struct StretchResult {
    std::vector<int16_t> samples; // interleaved, same channels and rate as the input
    std::string error;            // English; empty when it worked
};

class Stretcher {
public:
    virtual ~Stretcher() = default;
    // Interleaved 16-bit samples of `channels` at `rate` played at `speed`
    // (0.75: slower, a quarter longer); the result lasts frames / speed.
    virtual StretchResult stretch(const int16_t* samples, size_t frames, int channels, int rate,
                                  double speed) = 0;
};

} // namespace svk::stretch

// The module's one export: a stretcher for `engine` (an Engine value).
using SvkCreateStretcher = svk::stretch::Stretcher* (*)(int engine);
inline constexpr const char* kSvkCreateStretcherSymbol = "svk_create_stretcher";
