// How the element panel has a mixed sound stretched to another speed: the
// work runs off the user-interface thread (the module saruvok-stretch on its
// worker in the player) and the result comes back on that thread. Tools and
// tests hand in a port that stretches at once.
#pragma once

#include "model/WaveFormat.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace svk {

using SoundBytes = std::shared_ptr<const std::vector<char>>;

class StretchPort {
public:
    // `stretched`: the sound in the same format, null when it failed
    // (`error` says why, in English).
    using Done = std::function<void(SoundBytes stretched, std::string error)>;
    virtual ~StretchPort() = default;
    // Stretches 16-bit PCM `mix` of `format` to `speed`; `done` runs on the
    // user-interface thread, possibly before stretch() returns.
    virtual void stretch(SoundBytes mix, const tWAVEFORMATEX& format, double speed, Done done) = 0;
};

} // namespace svk
