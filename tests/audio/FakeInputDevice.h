// An input device for unit tests: opening gives the result the test set;
// captured runs are delivered when the test feeds them, from the test's own
// thread as the device's thread would.
#pragma once
#include "audio/InputDevice.h"

#include <vector>

namespace svk::test {

class FakeInputDevice : public InputDevice {
public:
    InputResult open(unsigned rate, const std::string& source, OnSamples onSamples) override {
        ++opens;
        lastRate = rate;
        lastSource = source;
        if (openResult == InputResult::Ok) onSamples_ = std::move(onSamples);
        position_ = 0;
        return openResult;
    }
    void close() override {
        ++closes;
        onSamples_ = nullptr;
    }
    std::string name() const override { return "fake"; }
    std::string lastError() const override { return error; }

    bool isOpen() const { return bool(onSamples_); }
    // Delivers `samples` as captured from `capturedAt` on.
    void feed(const std::vector<int16_t>& samples, std::chrono::steady_clock::time_point capturedAt,
              bool timed = true) {
        if (!onSamples_) return;
        CapturedRun run;
        run.samples = samples.data();
        run.count = samples.size();
        run.position = position_;
        run.capturedAt = capturedAt;
        run.timed = timed;
        position_ += samples.size();
        onSamples_(run);
    }

    InputResult openResult = InputResult::Ok;
    std::string error = "fake input refused";
    int opens = 0, closes = 0;
    unsigned lastRate = 0;
    std::string lastSource;

private:
    OnSamples onSamples_;
    uint64_t position_ = 0;
};

} // namespace svk::test
