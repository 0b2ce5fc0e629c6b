// The recording input behind the learner's takes: open a source with a rate,
// receive mono 16-bit samples on the device's own thread with the moment
// they were captured, close. Backends: the sound-server input and a fake for
// unit tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace svk {

// Why an input could not be opened; the learner's message is chosen by it.
enum class InputResult {
    Ok,
    NoServer,  // no sound server, or its library is missing
    NoDevice,  // the input named (or any input at all) does not exist
    Busy,      // the input is in use by another program
    Denied,    // the system refused access to the input
    BadFormat, // the rate or format cannot be recorded
    Failed,    // anything else
};

// One recording input the learner can choose.
struct InputSource {
    std::string name;        // the server's name, kept in the settings
    std::string description; // what the desktop shows ("Built-in Audio Analog Stereo")
};

// A run of captured samples. `position` counts samples since the input was
// opened (holes the server reported are delivered as zeros, so positions are
// continuous). `capturedAt` is when the first sample of the run was captured
// at the input, on the steady clock, and `timed` says whether the device could
// tell.
struct CapturedRun {
    const int16_t* samples = nullptr;
    size_t count = 0;
    uint64_t position = 0;
    std::chrono::steady_clock::time_point capturedAt{};
    bool timed = false;
};

class InputDevice {
public:
    // Called on the device's own thread; it must not wait for the UI thread.
    using OnSamples = std::function<void(const CapturedRun&)>;

    virtual ~InputDevice() = default;
    // Opens `source` (empty: the desktop's default input) at `rate`, mono
    // 16-bit. Samples go to onSamples until close().
    virtual InputResult open(unsigned rate, const std::string& source, OnSamples onSamples) = 0;
    // Stops recording; no call of onSamples runs after it returns.
    virtual void close() = 0;
    // Short name for messages ("pulse", "fake").
    virtual std::string name() const = 0;
    // The reason of the last failed open, for the technical line.
    virtual std::string lastError() const = 0;
};

} // namespace svk
