// Changing the speed of a sound without changing its pitch: the interface the
// module saruvok-stretch exports (Rubber Band behind it). Pure C++, so the
// player, the tools and the tests hold a stretcher without seeing the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svk::stretch {

// Rubber Band's two engines: Finer (R3) sounds cleaner, Faster (R2) costs
// about a third of its time.
enum class Engine { Finer = 0, Faster = 1 };
// The engine the player's speed module uses (bench_stretch measures both).
inline constexpr Engine kPlayerEngine = Engine::Finer;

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
