// The libpulse recording input: a record stream read as the server hands
// samples over, each run stamped with its capture time.
#include "audio/PulseInputDevice.h"

#include "audio/PulseApi.h"

#include <algorithm>
#include <cstring>

namespace svk {

namespace {

// Sorts a libpulse error code into the few outcomes callers act on: server unreachable or gone, no
// such device, in use, refused, or a format the server rejects. Every other code gives Failed.
InputResult inputResultFor(int error) {
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_KILLED:
    case PA_ERR_TIMEOUT:
    case PA_ERR_IO:
        return InputResult::NoServer;
    case PA_ERR_NOENTITY:
        return InputResult::NoDevice;
    case PA_ERR_BUSY:
    case PA_ERR_EXIST:
        return InputResult::Busy;
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
        return InputResult::Denied;
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID:
    case PA_ERR_TOOLARGE:
        return InputResult::BadFormat;
    default:
        return InputResult::Failed;
    }
}

// A mainloop with a connected context, for the short question of which
// inputs there are; torn down by its destructor.
struct ServerQuery {
    // Shared with the callbacks, which get the query as their userdata pointer. lib is set before
    // mainloop, because the destructor uses lib as soon as mainloop is non-null.
    const PulseApi* lib = nullptr;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    // Set by the info callbacks on the loop thread and polled by the waiting thread. It is reset
    // before each request.
    bool done = false;
    // These point at the caller's output arguments, which the callbacks fill directly.
    std::vector<InputSource>* sources = nullptr;
    std::string* defaultName = nullptr;

    // Runs on every return path of listInputSources, after its final unlock. A null mainloop means
    // nothing was created and nothing is released.
    ~ServerQuery() {
        if (!mainloop) return;
        lib->threaded_mainloop_stop(mainloop);
        if (context) {
            lib->context_disconnect(context);
            lib->context_unref(context);
        }
        lib->threaded_mainloop_free(mainloop);
    }
};

} // namespace

PulseInputDevice::PulseInputDevice() : PulseInputDevice(Options{}) {}

PulseInputDevice::PulseInputDevice(Options options) : options_(options) {}

// Closing here releases the stream, context and loop thread before the object goes away.
PulseInputDevice::~PulseInputDevice() {
    close();
}

// Keeps the server's wording of the error for lastError() and returns the coarse result for the
// code.
InputResult PulseInputDevice::failure(int paError) {
    lastError_ = lib_->strerror(paError);
    return inputResultFor(paError);
}

// Any earlier stream is closed first, so an open replaces the previous one. The library table is
// fetched on the first open only and then kept.
InputResult PulseInputDevice::open(unsigned rate, const std::string& source, OnSamples onSamples) {
    close();
    if (!lib_) {
        std::string error;
        lib_ = sharedPulseApi(error);
        if (!lib_) {
            lastError_ = error;
            return InputResult::NoServer;
        }
    }
    // A zero rate, or one above the library's maximum, is refused before any server work is done.
    if (rate == 0 || rate > PA_RATE_MAX) {
        lastError_ = "the rate " + std::to_string(rate) + " Hz cannot be recorded";
        return InputResult::BadFormat;
    }
    // Stored before the loop starts, because the read callback calls it from the loop thread.
    onSamples_ = std::move(onSamples);
    mainloop_ = lib_->threaded_mainloop_new();
    if (!mainloop_) {
        lastError_ = "no memory for the sound server's main loop";
        return InputResult::Failed;
    }
    if (lib_->threaded_mainloop_start(mainloop_) < 0) {
        lib_->threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        lastError_ = "the sound server's main loop did not start";
        return InputResult::Failed;
    }
    // Context and stream are created and connected with the loop's lock held. The state callbacks
    // run on the loop thread, and waitLocked releases the lock while it waits.
    lib_->threaded_mainloop_lock(mainloop_);
    const InputResult result = connectLocked(rate, source);
    // A partial setup is released under the lock. close() takes the lock itself, so it runs only
    // after the unlock, and it then stops and frees the loop.
    if (result != InputResult::Ok) teardownLocked();
    lib_->threaded_mainloop_unlock(mainloop_);
    if (result != InputResult::Ok) close();
    return result;
}

// Blocks until done holds or options_.connectTimeoutMs passes. threaded_mainloop_wait drops the
// lock while sleeping and wakes on any signal: the context and stream state callbacks signal, and
// so does the one-shot timer set here.
bool PulseInputDevice::waitLocked(bool (*done)(PulseInputDevice&)) {
    timedOut_ = false;
    pa_time_event* timer = lib_->context_rttime_new(
        context_, lib_->rtclock_now() + pa_usec_t(options_.connectTimeoutMs) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto* d = static_cast<PulseInputDevice*>(self);
            d->timedOut_ = true;
            d->lib_->threaded_mainloop_signal(d->mainloop_, 0);
        },
        this);
    // A wakeup for some unrelated state change simply tests done again.
    while (!done(*this) && !timedOut_)
        lib_->threaded_mainloop_wait(mainloop_);
    if (timer) lib_->threaded_mainloop_get_api(mainloop_)->time_free(timer);
    // Tested once more after the timer is freed, so a readiness that arrived together with the
    // timeout still counts as ready.
    return done(*this);
}

InputResult PulseInputDevice::connectLocked(unsigned rate, const std::string& source) {
    // Counts restart for each stream, so run positions count from this open.
    rate_ = rate;
    position_ = 0;
    context_ = lib_->context_new(lib_->threaded_mainloop_get_api(mainloop_), "Saruvok");
    if (!context_) {
        lastError_ = "no memory for the sound server's context";
        return InputResult::Failed;
    }
    lib_->context_set_state_callback(context_, &PulseInputDevice::onContextState, this);
    // With NOAUTOSPAWN, the connect fails when no server is running instead of starting one.
    if (lib_->context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return failure(lib_->context_errno(context_));
    const bool ready = waitLocked([](PulseInputDevice& d) {
        const auto st = d.lib_->context_get_state(d.context_);
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    });
    // A timeout is reported as PA_ERR_TIMEOUT, which maps to NoServer. A failed state reports the
    // context's own error.
    if (!ready || lib_->context_get_state(context_) != PA_CONTEXT_READY)
        return failure(ready ? lib_->context_errno(context_) : PA_ERR_TIMEOUT);

    // Mono signed 16-bit little-endian, the layout onReadable assumes when it divides bytes by 2.
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.channels = 1;
    sampleFormat.rate = rate;
    stream_ = lib_->stream_new(context_, "Saruvok take", &sampleFormat, nullptr);
    if (!stream_) return failure(lib_->context_errno(context_));
    lib_->stream_set_state_callback(stream_, &PulseInputDevice::onStreamState, this);
    lib_->stream_set_read_callback(stream_, &PulseInputDevice::onReadable, this);
    // Minus one leaves each field to the server. Only fragsize, the amount gathered per read, is
    // asked for: at 10 ms and 48000 Hz that is 480 samples, or 960 bytes.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize =
        uint32_t(lib_->usec_to_bytes(pa_usec_t(options_.fragmentMs) * PA_USEC_PER_MSEC, &sampleFormat));
    // ADJUST_LATENCY lets the server size its buffering to the fragment. The two timing flags keep
    // stream_get_time current on every fragment without a query to the server.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING);
    // An empty name records from the server's default input.
    if (lib_->stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr,
                                    flags) < 0)
        return failure(lib_->context_errno(context_));
    const bool streamReady = waitLocked([](PulseInputDevice& d) {
        const auto st = d.lib_->stream_get_state(d.stream_);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (!streamReady || lib_->stream_get_state(stream_) != PA_STREAM_READY)
        return failure(streamReady ? lib_->context_errno(context_) : PA_ERR_TIMEOUT);
    return InputResult::Ok;
}

// Hands every readable fragment over, stamped: the stream's time is the
// position of the sample being captured now (the data queued at the server
// and the source's own latency included), so a sample at position p was
// captured that many microseconds before now.
void PulseInputDevice::onReadable(pa_stream* s, size_t, void* self) {
    auto* d = static_cast<PulseInputDevice*>(self);
    const PulseApi& lib = *d->lib_;
    // Drains everything readable in one call. Peek reports zero bytes once the queue is empty,
    // which ends the loop.
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (lib.stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        // Two bytes per mono sample. An odd trailing byte is not counted.
        const size_t count = bytes / 2;
        CapturedRun run;
        run.count = count;
        run.position = d->position_;
        // A null pointer with a nonzero size is a hole in the stream. Zeros of that length are
        // handed over instead, so later positions stay aligned with time. holeFill_ is reused
        // across calls.
        if (data) {
            run.samples = static_cast<const int16_t*>(data);
        } else {
            d->holeFill_.assign(count, 0);
            run.samples = d->holeFill_.data();
        }
        pa_usec_t streamTime = 0;
        // Without timing information the run is still handed over, with timed left false.
        if (lib.stream_get_time(s, &streamTime) == 0) {
            const auto now = std::chrono::steady_clock::now();
            // Example at 48000 Hz: position 96000 is 2,000,000 us into the stream. With a stream
            // time of 2,030,000 us, the run's first sample was captured 30,000 us before now.
            const int64_t positionUsec = int64_t(d->position_ * 1000000 / d->rate_);
            run.capturedAt = now - std::chrono::microseconds(int64_t(streamTime) - positionUsec);
            run.timed = true;
        }
        // The peeked samples are read only inside the callback. The position advances even when no
        // callback is set, and stream_drop then releases the fragment.
        if (count > 0 && d->onSamples_) d->onSamples_(run);
        d->position_ += count;
        lib.stream_drop(s);
    }
}

// Only wakes waitLocked; its predicate reads the new state itself.
void PulseInputDevice::onContextState(pa_context*, void* self) {
    auto* d = static_cast<PulseInputDevice*>(self);
    d->lib_->threaded_mainloop_signal(d->mainloop_, 0);
}

// Only wakes waitLocked; its predicate reads the new stream state itself.
void PulseInputDevice::onStreamState(pa_stream*, void* self) {
    auto* d = static_cast<PulseInputDevice*>(self);
    d->lib_->threaded_mainloop_signal(d->mainloop_, 0);
}

// Does nothing when nothing is open, since everything hangs off mainloop_. The stream and context
// are released under the lock. The loop thread is then stopped with the lock released, and
// onSamples_ is cleared.
void PulseInputDevice::close() {
    if (!mainloop_) return;
    lib_->threaded_mainloop_lock(mainloop_);
    teardownLocked();
    lib_->threaded_mainloop_unlock(mainloop_);
    lib_->threaded_mainloop_stop(mainloop_);
    lib_->threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
    onSamples_ = nullptr;
}

void PulseInputDevice::teardownLocked() {
    releaseStreamLocked(*lib_, stream_, context_);
}

// Uses its own short-lived loop, and polls with sleeps rather than waiting on signals. The outputs
// are cleared first.
bool listInputSources(std::vector<InputSource>& sources, std::string& defaultName,
                      std::string& error) {
    sources.clear();
    defaultName.clear();
    ServerQuery q;
    q.lib = sharedPulseApi(error);
    if (!q.lib) return false;
    const PulseApi& lib = *q.lib;
    q.sources = &sources;
    q.defaultName = &defaultName;
    q.mainloop = lib.threaded_mainloop_new();
    // A loop that was created but did not start is still freed by ServerQuery's destructor.
    if (!q.mainloop || lib.threaded_mainloop_start(q.mainloop) < 0) {
        error = "the sound server's main loop did not start";
        return false;
    }
    lib.threaded_mainloop_lock(q.mainloop);
    q.context = lib.context_new(lib.threaded_mainloop_get_api(q.mainloop), "Saruvok");
    bool ok = q.context != nullptr;
    if (ok) {
        lib.context_set_state_callback(
            q.context,
            [](pa_context*, void* p) {
                auto* query = static_cast<ServerQuery*>(p);
                query->lib->threaded_mainloop_signal(query->mainloop, 0);
            },
            &q);
        ok = lib.context_connect(q.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        if (!ok) error = lib.strerror(lib.context_errno(q.context));
    } else {
        error = "no memory for the sound server's context";
    }
    // Three answers are awaited in turn: the connection, the server's
    // defaults, the list; each within two seconds.
    auto wait = [&](auto done) {
        // Polls every 5 ms with the lock dropped, so the loop thread can run the callbacks that
        // set the awaited state. Past the deadline it returns false, with the lock held again.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            lib.threaded_mainloop_unlock(q.mainloop);
            struct timespec ts {
                0, 5 * 1000 * 1000
            };
            nanosleep(&ts, nullptr);
            lib.threaded_mainloop_lock(q.mainloop);
        }
        return true;
    };
    if (ok) {
        ok = wait([&] {
                 const auto st = lib.context_get_state(q.context);
                 return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
             }) &&
             lib.context_get_state(q.context) == PA_CONTEXT_READY;
        if (!ok)
            error = lib.strerror(lib.context_get_state(q.context) == PA_CONTEXT_READY
                                     ? PA_ERR_TIMEOUT
                                     : lib.context_errno(q.context));
    }
    if (ok) {
        q.done = false;
        // The answer's callback copies the default input's name, when the server reports one, and
        // marks the query done.
        pa_operation* o = lib.context_get_server_info(
            q.context,
            [](pa_context*, const pa_server_info* info, void* p) {
                auto* query = static_cast<ServerQuery*>(p);
                if (info && info->default_source_name)
                    *query->defaultName = info->default_source_name;
                query->done = true;
            },
            &q);
        ok = o && wait([&] { return q.done; });
        if (o) lib.operation_unref(o);
    }
    if (ok) {
        q.done = false;
        pa_operation* o = lib.context_get_source_info_list(
            q.context,
            [](pa_context*, const pa_source_info* info, int eol, void* p) {
                auto* query = static_cast<ServerQuery*>(p);
                // The list ends with a call whose eol is nonzero. Each call before it carries one
                // source.
                if (eol) {
                    query->done = true;
                    return;
                }
                // Sources that monitor an output are skipped. A source without a description is
                // listed under its name.
                if (info && info->monitor_of_sink == PA_INVALID_INDEX && info->name)
                    query->sources->push_back(
                        {info->name, info->description ? info->description : info->name});
            },
            &q);
        ok = o && wait([&] { return q.done; });
        if (o) lib.operation_unref(o);
        if (!ok) error = "the sound server did not list its inputs";
    }
    // Unlocked before ServerQuery's destructor stops the loop.
    lib.threaded_mainloop_unlock(q.mainloop);
    return ok;
}

} // namespace svk
