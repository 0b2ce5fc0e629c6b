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

    // The next part of a stretch as it is made, on the user-interface thread.
    using Piece = std::function<void(SoundBytes piece)>;
    // The same stretch, with the sound also handed to `piece` in order as it
    // is made, so a play can start on the first part; every piece comes
    // before `done`, and the pieces join into what `done` gets. A port that
    // cannot hand out parts makes the whole and hands it as one piece.
    virtual void stretchInPieces(SoundBytes mix, const tWAVEFORMATEX& format, double speed,
                                 Piece piece, Done done) {
        stretch(
            std::move(mix), format, speed,
            [piece = std::move(piece), done = std::move(done)](SoundBytes out, std::string error) {
                if (out) piece(out);
                done(std::move(out), std::move(error));
            });
    }
};

} // namespace svk
