// The element panel's stretch port in the player: each stretch is a task on
// the worker of the module saruvok-stretch (opened at the first one), and
// its result comes back through the Qt event loop.
#pragma once

#include "runner/StretchPort.h"

class StretchModulePort : public svk::StretchPort {
public:
    void stretch(svk::SoundBytes mix, const tWAVEFORMATEX& format, double speed,
                 Done done) override;
    void stretchInPieces(svk::SoundBytes mix, const tWAVEFORMATEX& format, double speed,
                         Piece piece, Done done) override;
};
