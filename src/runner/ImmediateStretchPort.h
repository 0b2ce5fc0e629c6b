// A stretch port that stretches at once on the calling thread: for svk-tool
// and the tests, which have no user interface to keep free.
#pragma once

#include "runner/StretchPort.h"

#include <utility>

namespace svk {

class ImmediateStretchPort : public StretchPort {
public:
    using Fn = std::function<SoundBytes(const std::vector<char>& mix, const tWAVEFORMATEX& format,
                                        double speed, std::string& error)>;
    explicit ImmediateStretchPort(Fn fn) : fn_(std::move(fn)) {}

    void stretch(SoundBytes mix, const tWAVEFORMATEX& format, double speed, Done done) override {
        ++calls;
        std::string error;
        SoundBytes out = fn_(*mix, format, speed, error);
        done(std::move(out), std::move(error));
    }
    int calls = 0;

private:
    Fn fn_;
};

} // namespace svk
