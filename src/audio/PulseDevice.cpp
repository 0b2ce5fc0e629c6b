// The libpulse output device: one playback stream per open, fed from the
// player's blocks as the server asks for data, drained to learn when the last
// sample of the queued blocks has been played.
#include "audio/PulseDevice.h"

#include "audio/PulseApi.h"

#include <algorithm>

namespace svk {

namespace {

// libpulse errors onto the device result codes the player reports.
DeviceResult mapPulseError(int error) {
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
    case PA_ERR_TIMEOUT:
    case PA_ERR_IO:
        return DeviceResult::NoDevice;
    case PA_ERR_BUSY:
    case PA_ERR_EXIST:
        return DeviceResult::InUse;
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID:
    case PA_ERR_TOOLARGE:
        return DeviceResult::BadFormat;
    case PA_ERR_MODINITFAILED:
        return DeviceResult::NoDriver;
    default:
        return DeviceResult::Failed;
    }
}

bool sampleSpecFor(const PulseApi& lib, const tWAVEFORMATEX& f, pa_sample_spec& sampleFormat) {
    if (f.wFormatTag != 1) return false; // PCM only
    if (f.wBitsPerSample == 16)
        sampleFormat.format = PA_SAMPLE_S16LE;
    else if (f.wBitsPerSample == 8)
        sampleFormat.format = PA_SAMPLE_U8;
    else
        return false;
    if (f.nChannels == 0 || f.nChannels > PA_CHANNELS_MAX) return false;
    if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8)) return false;
    sampleFormat.channels = static_cast<uint8_t>(f.nChannels);
    sampleFormat.rate = f.nSamplesPerSec;
    return lib.sample_spec_valid(&sampleFormat) != 0;
}

} // namespace

PulseDevice::PulseDevice() : PulseDevice(Options{}) {}

PulseDevice::PulseDevice(Options options) : options_(options) {
    notifier_ = std::thread([this] { runNotifier(); });
}

PulseDevice::~PulseDevice() {
    close();
    {
        std::lock_guard<std::mutex> lock(notifyMutex_);
        notifierQuit_ = true;
    }
    notifyWake_.notify_all();
    notifier_.join();
}

DeviceResult PulseDevice::open(const tWAVEFORMATEX& format, Notify notify) {
    close();
    // The library is opened on the first use (or waited for, when it is
    // being preloaded); without it there is no device to open.
    if (!lib_) {
        std::string error;
        lib_ = sharedPulseApi(error);
        if (!lib_) {
            lastError_ = error;
            return DeviceResult::NoDriver;
        }
    }
    pa_sample_spec sampleFormat{};
    if (!sampleSpecFor(*lib_, format, sampleFormat)) return DeviceResult::BadFormat;
    {
        std::lock_guard<std::mutex> lock(notifyMutex_);
        notify_ = std::move(notify);
    }
    format_ = format;
    mainloop_ = lib_->threaded_mainloop_new();
    if (!mainloop_) return DeviceResult::NoMemory;
    if (lib_->threaded_mainloop_start(mainloop_) < 0) {
        lib_->threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        return DeviceResult::Failed;
    }
    lib_->threaded_mainloop_lock(mainloop_);
    const DeviceResult result = connectLocked(format);
    if (result != DeviceResult::Ok) teardownLocked();
    lib_->threaded_mainloop_unlock(mainloop_);
    if (result != DeviceResult::Ok) close();
    opened_ = result == DeviceResult::Ok;
    return result;
}

// Waits on the mainloop (lock held) until done() or the connect timeout.
bool PulseDevice::waitLocked(const std::function<bool()>& done) {
    timedOut_ = false;
    pa_time_event* timer = lib_->context_rttime_new(
        context_, lib_->rtclock_now() + pa_usec_t(options_.connectTimeoutMs) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto* d = static_cast<PulseDevice*>(self);
            d->timedOut_ = true;
            d->lib_->threaded_mainloop_signal(d->mainloop_, 0);
        },
        this);
    pa_mainloop_api* api = lib_->threaded_mainloop_get_api(mainloop_);
    while (!done() && !timedOut_)
        lib_->threaded_mainloop_wait(mainloop_);
    if (timer) api->time_free(timer);
    return done();
}

DeviceResult PulseDevice::connectLocked(const tWAVEFORMATEX& format) {
    pa_sample_spec sampleFormat{};
    sampleSpecFor(*lib_, format, sampleFormat);
    broken_ = false;
    written_ = 0;
    context_ = lib_->context_new(lib_->threaded_mainloop_get_api(mainloop_), "Saruvok");
    if (!context_) return DeviceResult::NoMemory;
    lib_->context_set_state_callback(context_, &PulseDevice::onContextState, this);
    if (lib_->context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        lastError_ = lib_->strerror(lib_->context_errno(context_));
        return mapPulseError(lib_->context_errno(context_));
    }
    const bool ready = waitLocked([this] {
        const auto st = lib_->context_get_state(context_);
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    });
    if (!ready || lib_->context_get_state(context_) != PA_CONTEXT_READY) {
        const int err = ready ? lib_->context_errno(context_) : PA_ERR_TIMEOUT;
        lastError_ = lib_->strerror(err);
        return mapPulseError(err);
    }

    stream_ = lib_->stream_new(context_, "Saruvok lesson", &sampleFormat, nullptr);
    if (!stream_) {
        lastError_ = lib_->strerror(lib_->context_errno(context_));
        return mapPulseError(lib_->context_errno(context_));
    }
    lib_->stream_set_state_callback(stream_, &PulseDevice::onStreamState, this);
    lib_->stream_set_write_callback(stream_, &PulseDevice::onWritable, this);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(
        lib_->usec_to_bytes(pa_usec_t(options_.targetLatencyMs) * PA_USEC_PER_MSEC, &sampleFormat));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING);
    if (lib_->stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        lastError_ = lib_->strerror(lib_->context_errno(context_));
        return mapPulseError(lib_->context_errno(context_));
    }
    const bool streamReady = waitLocked([this] {
        const auto st = lib_->stream_get_state(stream_);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (!streamReady || lib_->stream_get_state(stream_) != PA_STREAM_READY) {
        const int err = streamReady ? lib_->context_errno(context_) : PA_ERR_TIMEOUT;
        lastError_ = lib_->strerror(err);
        return mapPulseError(err);
    }
    return DeviceResult::Ok;
}

void PulseDevice::write(wavehdr_tag* block) {
    if (!block || !mainloop_) return;
    lib_->threaded_mainloop_lock(mainloop_);
    if (broken_) {
        // The server went away; try once to reach it again so that the next
        // play request works as soon as it is back.
        teardownLocked();
        if (connectLocked(format_) != DeviceResult::Ok) {
            teardownLocked();
            broken_ = true;
        }
    }
    if (!broken_ && stream_) {
        pending_.push_back({block, 0});
        fillLocked();
    } else {
        // Nothing can play it: it comes back at once, so the caller's chain
        // goes on instead of waiting for a sound that never ends.
        deliver({block});
    }
    lib_->threaded_mainloop_unlock(mainloop_);
}

// Writes as much of the pending blocks as the server takes; once everything
// is written, starts the stream even below its pre-buffer and asks for a drain.
void PulseDevice::fillLocked() {
    if (!stream_ || broken_ || lib_->stream_get_state(stream_) != PA_STREAM_READY) return;
    size_t room = lib_->stream_writable_size(stream_);
    if (room == size_t(-1)) return;
    // Keep more than the small target latency queued at the server, so a
    // busy machine does not starve the stream in the middle of a block; the
    // start latency stays small because playback starts at the pre-buffer.
    const size_t ahead = lib_->usec_to_bytes(pa_usec_t(options_.writeAheadMs) * PA_USEC_PER_MSEC,
                                             lib_->stream_get_sample_spec(stream_));
    // Queued at the server: from its timing information; unknown only right
    // after opening or a flush, when the queue is empty.
    int64_t queued = 0;
    const pa_timing_info* t = lib_->stream_get_timing_info(stream_);
    if (t && !t->write_index_corrupt && !t->read_index_corrupt)
        queued = std::max<int64_t>(0, t->write_index - t->read_index);
    if (int64_t(ahead) > queued) room = std::max(room, size_t(int64_t(ahead) - queued));
    const uint32_t align = std::max<uint32_t>(1, format_.nBlockAlign);
    for (auto& p : pending_) {
        if (room == 0) break;
        const uint32_t left = p.block->dwBufferLength - p.sent;
        if (left == 0) continue;
        uint32_t chunk = uint32_t(std::min<size_t>(room, left));
        if (chunk < left) chunk -= chunk % align; // whole frames except at a block's end
        if (chunk == 0) break;
        if (p.sent == 0) {
            starts_.push_back({p.block, written_, false, {}});
            if (starts_.size() > 8) starts_.pop_front();
        }
        if (lib_->stream_write(stream_, p.block->lpData + p.sent, chunk, nullptr, 0,
                               PA_SEEK_RELATIVE) < 0) {
            lastError_ = lib_->strerror(lib_->context_errno(context_));
            failLocked();
            return;
        }
        p.sent += chunk;
        written_ += chunk;
        room -= chunk;
    }
    const bool allSent = std::all_of(pending_.begin(), pending_.end(), [](const Pending& p) {
        return p.sent == p.block->dwBufferLength;
    });
    if (!allSent) armTopUpLocked();
    if (!pending_.empty() && allSent && !drain_) {
        if (pa_operation* o = lib_->stream_trigger(stream_, nullptr, nullptr))
            lib_->operation_unref(o);
        // Fresh timing from the start, so the stream's clock is right at once.
        if (pa_operation* o = lib_->stream_update_timing_info(stream_, nullptr, nullptr))
            lib_->operation_unref(o);
        drain_ = lib_->stream_drain(stream_, &PulseDevice::onDrained, this);
    }
}

// While a block is not fully written, look again every 20 ms: the server
// only asks for data below its own small target.
void PulseDevice::armTopUpLocked() {
    if (topUp_ || !context_) return;
    topUp_ = lib_->context_rttime_new(
        context_, lib_->rtclock_now() + 20 * PA_USEC_PER_MSEC,
        [](pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
            auto* d = static_cast<PulseDevice*>(self);
            api->time_free(e);
            d->topUp_ = nullptr;
            d->fillLocked();
        },
        this);
}

void PulseDevice::onWritable(pa_stream*, size_t, void* self) {
    static_cast<PulseDevice*>(self)->fillLocked();
}

// The server has taken every written byte into the sink. The blocks are done
// when their last sample is heard: after the stream's remaining latency, read
// from a fresh timing update.
void PulseDevice::onDrained(pa_stream* s, int success, void* self) {
    auto* d = static_cast<PulseDevice*>(self);
    if (d->drain_) {
        d->lib_->operation_unref(d->drain_);
        d->drain_ = nullptr;
    }
    if (!success) return;
    while (!d->pending_.empty() &&
           d->pending_.front().sent == d->pending_.front().block->dwBufferLength) {
        d->tail_.push_back(d->pending_.front().block);
        d->pending_.pop_front();
    }
    if (d->tailOp_ || d->tailTimer_) return; // already waiting for an earlier tail
    d->tailOp_ = d->lib_->stream_update_timing_info(s, &PulseDevice::onTailTiming, d);
    if (!d->tailOp_) d->finishTailLocked();
}

void PulseDevice::onTailTiming(pa_stream* s, int success, void* self) {
    auto* d = static_cast<PulseDevice*>(self);
    if (d->tailOp_) {
        d->lib_->operation_unref(d->tailOp_);
        d->tailOp_ = nullptr;
    }
    if (success) d->placeStartsLocked();
    pa_usec_t latency = 0;
    int negative = 0;
    if (success && d->lib_->stream_get_latency(s, &latency, &negative) == 0 && !negative &&
        latency > 200 && latency < 3 * PA_USEC_PER_SEC) {
        d->tailTimer_ = d->lib_->context_rttime_new(
            d->context_, d->lib_->rtclock_now() + latency,
            [](pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
                auto* dev = static_cast<PulseDevice*>(self);
                api->time_free(e);
                dev->tailTimer_ = nullptr;
                dev->finishTailLocked();
            },
            d);
        if (d->tailTimer_) return;
    }
    d->finishTailLocked();
}

void PulseDevice::finishTailLocked() {
    std::deque<wavehdr_tag*> done;
    done.swap(tail_);
    deliver(std::move(done));
    if (!pending_.empty()) fillLocked();
}

// Stops waiting for the tail; its blocks go back to the caller.
void PulseDevice::cancelTailLocked(std::deque<wavehdr_tag*>* returned) {
    if (tailOp_) {
        lib_->operation_cancel(tailOp_);
        lib_->operation_unref(tailOp_);
        tailOp_ = nullptr;
    }
    if (tailTimer_) {
        lib_->threaded_mainloop_get_api(mainloop_)->time_free(tailTimer_);
        tailTimer_ = nullptr;
    }
    if (returned)
        for (auto* b : tail_)
            returned->push_back(b);
    tail_.clear();
}

void PulseDevice::onContextState(pa_context* c, void* self) {
    auto* d = static_cast<PulseDevice*>(self);
    if (!PA_CONTEXT_IS_GOOD(d->lib_->context_get_state(c))) d->failLocked();
    d->lib_->threaded_mainloop_signal(d->mainloop_, 0);
}

void PulseDevice::onStreamState(pa_stream* s, void* self) {
    auto* d = static_cast<PulseDevice*>(self);
    if (!PA_STREAM_IS_GOOD(d->lib_->stream_get_state(s))) d->failLocked();
    d->lib_->threaded_mainloop_signal(d->mainloop_, 0);
}

// The server or the stream failed: the blocks in flight come back as done
// (nothing will play them) and the owner hears of the loss once; the next
// write tries to reconnect.
void PulseDevice::failLocked() {
    const bool wasWorking = !broken_;
    broken_ = true;
    std::deque<wavehdr_tag*> returned;
    cancelTailLocked(&returned);
    for (auto& p : pending_)
        returned.push_back(p.block);
    pending_.clear();
    if (drain_) {
        lib_->operation_cancel(drain_);
        lib_->operation_unref(drain_);
        drain_ = nullptr;
    }
    deliver(std::move(returned));
    if (wasWorking && opened_ && onLost) onLost();
}

void PulseDevice::reset() {
    std::deque<wavehdr_tag*> returned;
    if (mainloop_) {
        lib_->threaded_mainloop_lock(mainloop_);
        if (drain_) {
            lib_->operation_cancel(drain_);
            lib_->operation_unref(drain_);
            drain_ = nullptr;
        }
        if ((!pending_.empty() || !tail_.empty()) && stream_ && !broken_) {
            if (pa_operation* o = lib_->stream_flush(stream_, nullptr, nullptr))
                lib_->operation_unref(o);
        }
        cancelTailLocked(&returned);
        starts_.clear();
        for (auto& p : pending_)
            returned.push_back(p.block);
        pending_.clear();
        lib_->threaded_mainloop_unlock(mainloop_);
    }
    // Blocks already done go out first, then the returned ones; all of them
    // before reset() returns.
    std::unique_lock<std::mutex> lock(notifyMutex_);
    notifyIdle_.wait(lock, [this] { return doneQueue_.empty() && !notifying_; });
    Notify notify = notify_;
    lock.unlock();
    for (auto* b : returned)
        if (notify) notify(b);
}

void PulseDevice::close() {
    opened_ = false;
    if (!mainloop_) return;
    reset();
    lib_->threaded_mainloop_lock(mainloop_);
    teardownLocked();
    lib_->threaded_mainloop_unlock(mainloop_);
    lib_->threaded_mainloop_stop(mainloop_);
    lib_->threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

void PulseDevice::teardownLocked() {
    pending_.clear();
    starts_.clear();
    cancelTailLocked(nullptr);
    if (topUp_) {
        lib_->threaded_mainloop_get_api(mainloop_)->time_free(topUp_);
        topUp_ = nullptr;
    }
    if (drain_) {
        lib_->operation_cancel(drain_);
        lib_->operation_unref(drain_);
        drain_ = nullptr;
    }
    releaseStreamLocked(*lib_, stream_, context_);
}

// Places the starts the sink has begun to read: the stream's time is the
// position being heard now, so a start at byte index i is heard
// usec(i) - time from now. Only while the stream plays through the start is
// that exact, so starts the sink has not reached yet wait for a later update.
void PulseDevice::placeStartsLocked() {
    if (!stream_ || broken_) return;
    const pa_timing_info* t = lib_->stream_get_timing_info(stream_);
    if (!t || t->write_index_corrupt || t->read_index_corrupt) return;
    pa_usec_t heardNow = 0;
    if (lib_->stream_get_time(stream_, &heardNow) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    const pa_sample_spec* sampleFormat = lib_->stream_get_sample_spec(stream_);
    for (Start& s : starts_) {
        if (s.placed) continue;
        const int64_t index = t->write_index - int64_t(written_ - s.writtenBefore);
        if (index < 0 || t->read_index < index) continue;
        const int64_t startUsec = int64_t(lib_->bytes_to_usec(uint64_t(index), sampleFormat));
        s.heardAt = now + std::chrono::microseconds(startUsec - int64_t(heardNow));
        s.placed = true;
    }
}

bool PulseDevice::blockHeardAt(const wavehdr_tag* block,
                               std::chrono::steady_clock::time_point& at) {
    if (!mainloop_) return false;
    lib_->threaded_mainloop_lock(mainloop_);
    placeStartsLocked();
    bool found = false;
    for (auto it = starts_.rbegin(); it != starts_.rend(); ++it) {
        if (it->block != block) continue;
        found = it->placed;
        if (found) at = it->heardAt;
        break;
    }
    lib_->threaded_mainloop_unlock(mainloop_);
    return found;
}

bool PulseDevice::playedPosition(uint64_t& playedUsec, std::chrono::steady_clock::time_point& at) {
    if (!mainloop_) return false;
    lib_->threaded_mainloop_lock(mainloop_);
    pa_usec_t usec = 0;
    const bool ok = stream_ && !broken_ && lib_->stream_get_time(stream_, &usec) == 0;
    at = std::chrono::steady_clock::now();
    lib_->threaded_mainloop_unlock(mainloop_);
    if (ok) playedUsec = usec;
    return ok;
}

uint64_t PulseDevice::writtenBytes() {
    if (!mainloop_) return 0;
    lib_->threaded_mainloop_lock(mainloop_);
    const uint64_t w = written_;
    lib_->threaded_mainloop_unlock(mainloop_);
    return w;
}

void PulseDevice::deliver(std::deque<wavehdr_tag*> blocks) {
    if (blocks.empty()) return;
    {
        std::lock_guard<std::mutex> lock(notifyMutex_);
        for (auto* b : blocks)
            doneQueue_.push_back(b);
    }
    notifyWake_.notify_all();
}

void PulseDevice::runNotifier() {
    std::unique_lock<std::mutex> lock(notifyMutex_);
    for (;;) {
        notifyWake_.wait(lock, [this] { return notifierQuit_ || !doneQueue_.empty(); });
        if (doneQueue_.empty() && notifierQuit_) return;
        wavehdr_tag* b = doneQueue_.front();
        doneQueue_.pop_front();
        notifying_ = true;
        Notify notify = notify_;
        lock.unlock();
        if (notify) notify(b);
        lock.lock();
        notifying_ = false;
        notifyIdle_.notify_all();
    }
}

} // namespace svk
