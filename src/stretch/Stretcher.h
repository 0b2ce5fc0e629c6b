// Changing the speed of a sound without changing its pitch: the interface the
// module saruvok-stretch exports (Rubber Band behind it). Pure C++, so the
// player, the tools and the tests hold a stretcher without seeing the library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace svk::stretch {

// Rubber Band's engines: Finer (R3) with its standard window, the same with
// its short window (about three times as fast), and Faster (R2).
enum class Engine { Finer = 0, Faster = 1, FinerShort = 2 };
// The engine the player uses: R3 with the short window keeps the pitch as
// well as the standard window (within 0.1 %) at a fifth of its cost, and
// runs as fast as R2, whose studied stretch lengthens vowels more than
// consonants and so moves the median pitch by over 1 % (bench_stretch).
inline constexpr Engine kPlayerEngine = Engine::FinerShort;

struct StretchResult {
    std::vector<int16_t> samples; // interleaved, same channels and rate as the input
    std::string error;            // English; empty when it worked
};

// The next part of a stretch as it is made: `frames` interleaved frames that
// follow the previous part; the parts in order are the whole result.
using StretchPiece = std::function<void(const int16_t* samples, size_t frames)>;

class Stretcher {
public:
    virtual ~Stretcher() = default;
    // Interleaved 16-bit samples of `channels` at `rate` played at `speed`
    // (0.75: slower, a quarter longer); the result lasts frames / speed.
    virtual StretchResult stretch(const int16_t* samples, size_t frames, int channels, int rate,
                                  double speed) = 0;
    // The same stretch handed to `piece` as it is made, so a player can start
    // on the first part (about a quarter of a second) while the rest is
    // made; the parts join into exactly what stretch() returns. `samples` of
    // the result stays empty; `error` is set when it failed, possibly after
    // some pieces.
    virtual StretchResult stretchInPieces(const int16_t* samples, size_t frames, int channels,
                                          int rate, double speed, const StretchPiece& piece) = 0;
};

} // namespace svk::stretch

// The module's one export: a stretcher for `engine` (an Engine value).
using SvkCreateStretcher = svk::stretch::Stretcher* (*)(int engine);
inline constexpr const char* kSvkCreateStretcherSymbol = "svk_create_stretcher";
