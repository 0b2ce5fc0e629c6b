// The sound-server recording input on libpulse (the same run-time-loaded
// table as the output): one record stream per open, mono 16-bit at the
// asked rate, from the default input or a named one. Each run of samples is
// stamped with the moment it was captured, from the stream's own timing
// information (the source's latency and the stream's read position).
#pragma once
#include "audio/InputDevice.h"

#include <mutex>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace svk {

struct PulseApi;

class PulseInputDevice : public InputDevice {
public:
    struct Options {
        // How much the server gathers before handing samples over.
        uint32_t fragmentMs = 10;
        // Longest wait for the server to answer while opening.
        uint32_t connectTimeoutMs = 3000;
    };

    PulseInputDevice();
    explicit PulseInputDevice(Options options);
    ~PulseInputDevice() override;

    InputResult open(unsigned rate, const std::string& source, OnSamples onSamples) override;
    void close() override;
    std::string name() const override { return "pulse"; }
    std::string lastError() const override { return lastError_; }

private:
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onReadable(pa_stream* s, size_t nbytes, void* self);
    InputResult connectLocked(unsigned rate, const std::string& source);
    bool waitLocked(bool (*done)(PulseInputDevice&));
    void teardownLocked();
    InputResult failure(int paError);

    Options options_;
    const PulseApi* lib_ = nullptr;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool timedOut_ = false;
    unsigned rate_ = 0;
    uint64_t position_ = 0; // samples handed over since the open
    std::vector<int16_t> holeFill_;
    OnSamples onSamples_;
    std::string lastError_;
};

// The server's recording inputs (monitors of outputs left out) and the name
// of the desktop's default input. False, with the reason in `error`, when the
// server cannot be asked.
bool listInputSources(std::vector<InputSource>& sources, std::string& defaultName,
                      std::string& error);

} // namespace svk
