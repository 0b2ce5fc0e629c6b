// An output device that opens with the result it is given (success by
// default) and plays nothing: for loading lessons where no sound is wanted
// (svk-tool info/check, tests of the loader).
#pragma once
#include "audio/OutputDevice.h"

namespace svk {

class StandInDevice : public OutputDevice {
public:
    explicit StandInDevice(DeviceResult openResult = DeviceResult::Ok) : openResult_(openResult) {}
    DeviceResult open(const tWAVEFORMATEX& format, Notify) override {
        ++opens;
        lastFormat = format;
        return openResult_;
    }
    void write(wavehdr_tag*) override {}
    void reset() override {}
    void close() override { ++closes; }
    std::string name() const override { return "stand-in"; }

    int opens = 0;
    int closes = 0;
    tWAVEFORMATEX lastFormat{};

private:
    DeviceResult openResult_;
};

} // namespace svk
