// The sound-server output device on libpulse (served by PulseAudio and by
// PipeWire's pulse server). Blocks are streamed into one playback stream; a
// block is reported done when the stream has drained and the stream's
// remaining latency has passed, that is when its last sample has been played,
// not when it was handed over.
#pragma once
#include "audio/OutputDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;
struct pa_time_event;

namespace svk {

struct PulseApi;

class PulseDevice : public OutputDevice {
public:
    struct Options {
        // Latency asked of the server for the stream's buffer.
        uint32_t targetLatencyMs = 20;
        // Data kept queued at the server beyond that, against starving.
        uint32_t writeAheadMs = 500;
        // Longest wait for the server to answer while opening.
        uint32_t connectTimeoutMs = 3000;
    };

    PulseDevice();
    explicit PulseDevice(Options options);
    ~PulseDevice() override;

    DeviceResult open(const tWAVEFORMATEX& format, Notify notify) override;
    void write(wavehdr_tag* block) override;
    void reset() override;
    void close() override;
    std::string name() const override { return "pulse"; }
    bool blockHeardAt(const wavehdr_tag* block, std::chrono::steady_clock::time_point& at) override;

    // The stream's playback position: microseconds of data played so far (the
    // sample being heard now, the sink's latency taken off), read from the
    // server's timing information at the time `at`. False when unknown.
    bool playedPosition(uint64_t& playedUsec, std::chrono::steady_clock::time_point& at);
    // Bytes written into the stream since it was opened.
    uint64_t writtenBytes();
    // The last libpulse error text, for diagnostics; after a failed open
    // also the reason the library itself could not be used.
    std::string lastError() const { return lastError_; }

private:
    struct Pending {
        wavehdr_tag* block;
        uint32_t sent;
    };

    // Callbacks on the mainloop thread (the mainloop lock is held).
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onWritable(pa_stream* s, size_t nbytes, void* self);
    static void onDrained(pa_stream* s, int success, void* self);
    static void onTailTiming(pa_stream* s, int success, void* self);
    void finishTailLocked();
    void placeStartsLocked();
    void cancelTailLocked(std::deque<wavehdr_tag*>* returned);

    DeviceResult connectLocked(const tWAVEFORMATEX& format);
    bool waitLocked(const std::function<bool()>& done);
    void fillLocked();
    void armTopUpLocked();
    void failLocked();
    void teardownLocked();
    void deliver(std::deque<wavehdr_tag*> blocks);
    void runNotifier();

    Options options_;
    const PulseApi* lib_ = nullptr; // libpulse's functions, set by the first open
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    pa_time_event* topUp_ = nullptr;
    std::deque<Pending> pending_;   // queued blocks not yet done, in order
    std::deque<wavehdr_tag*> tail_; // taken by the server, last samples still to be heard
    pa_operation* tailOp_ = nullptr;
    pa_time_event* tailTimer_ = nullptr;
    uint64_t written_ = 0;
    // Where the last few blocks began: written_ when their first byte went
    // out, and once known, when that byte is heard.
    struct Start {
        const wavehdr_tag* block;
        uint64_t writtenBefore;
        bool placed;
        std::chrono::steady_clock::time_point heardAt;
    };
    std::deque<Start> starts_;
    bool broken_ = false;
    bool opened_ = false; // open() succeeded and close() has not run since
    bool timedOut_ = false;
    tWAVEFORMATEX format_{};
    std::string lastError_;

    // Done events go out on a notifier thread of the device, never from the
    // mainloop thread, so the handler's lock is never taken under ours.
    Notify notify_;
    std::mutex notifyMutex_;
    std::condition_variable notifyWake_;
    std::condition_variable notifyIdle_;
    std::deque<wavehdr_tag*> doneQueue_;
    bool notifying_ = false;
    bool notifierQuit_ = false;
    std::thread notifier_;
};

} // namespace svk
