// The waveOut output device: block-to-header mapping, the hand-over of done
// headers from the system's callback thread, and reset and close.
#include "audio/WaveOutDevice.h"

#include <vector>

namespace svk {

// Code 0 equals waveout::kNoError, so a successful open maps to Ok; any code not listed here,
// negative ones included, becomes Failed.
DeviceResult deviceResultOf(int waveOutResult) {
    switch (waveOutResult) {
    case 0:
        return DeviceResult::Ok;
    case 2:
        return DeviceResult::NoDevice; // MMSYSERR_BADDEVICEID
    case 4:
        return DeviceResult::InUse; // MMSYSERR_ALLOCATED
    case 6:
        return DeviceResult::NoDriver; // MMSYSERR_NODRIVER
    case 7:
        return DeviceResult::NoMemory; // MMSYSERR_NOMEM
    case 32:
        return DeviceResult::BadFormat; // WAVERR_BADFORMAT
    case 35:
        return DeviceResult::SyncOnly; // WAVERR_SYNC
    default:
        return DeviceResult::Failed;
    }
}

// Ok and Failed have no case of their own, so both fall to the unknown-error text.
std::string waveOutOpenReason(DeviceResult result) {
    switch (result) {
    case DeviceResult::NoDevice:
        return "音声デバイスが動作していません。";
    case DeviceResult::InUse:
        return "指定されたリソースはすでに割り当てられています。";
    case DeviceResult::NoDriver:
        return "デバイスドライバが存在しません。";
    case DeviceResult::NoMemory:
        return "メモリを割り当てられないか、またはロックできません。";
    case DeviceResult::BadFormat:
        return "サポートされていないウェーブフォームオーディオ形式でオープンしようとしました。";
    case DeviceResult::SyncOnly:
        return "デバイスが同期的であるにもかかわらず、WAVE_ALLOWSYNC "
               "フラグを指定せずに waveOutOpen 関数が呼び出されました。";
    default:
        return "不明なエラー";
    }
}

// For InUse the box reads "ERROR : waveOutOpen(" followed by that reason and a closing
// parenthesis.
std::string openFailureBoxText(DeviceResult result) {
    return "ERROR : waveOutOpen(" + waveOutOpenReason(result) + ")";
}

#ifdef _WIN32
WaveOutDevice::WaveOutDevice() : WaveOutDevice(makeNativeWaveOutApi()) {}
#endif

WaveOutDevice::WaveOutDevice(std::unique_ptr<WaveOutApi> api, std::chrono::milliseconds resetWait)
    : api_(std::move(api)), resetWait_(resetWait) {}

// close() stops and joins the notifier thread and deletes every header first, so no thread of the
// device is left using the map when the members are destroyed.
WaveOutDevice::~WaveOutDevice() {
    close();
    api_.reset(); // before the lock and the map it reports into go
}

// Closing first makes a second open start from an empty map and a fresh notifier thread.
DeviceResult WaveOutDevice::open(const tWAVEFORMATEX& format, Notify notify) {
    close();
    // Without an API nothing can be opened: this is reported as NoDriver, and no notifier thread
    // is started.
    if (!api_) return DeviceResult::NoDriver;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notify_ = std::move(notify);
        // quit_ is still true from the last stopNotifier; left so, the new notifier would see
        // quit_ with done_ empty and leave at once.
        quit_ = false;
    }
    notifier_ = std::thread([this] { runNotifier(); });
    WaveOutFormat native;
    native.formatTag = format.wFormatTag;
    native.channels = format.nChannels;
    native.samplesPerSec = format.nSamplesPerSec;
    native.avgBytesPerSec = format.nAvgBytesPerSec;
    native.blockAlign = format.nBlockAlign;
    native.bitsPerSample = format.wBitsPerSample;
    // The device itself is the context, and onDone gets it back on the callback thread.
    const DeviceResult result = deviceResultOf(api_->open(native, &WaveOutDevice::onDone, this));
    // The notifier just started is stopped and joined; open_ stays false, so prepare and write
    // ignore blocks until a later open succeeds.
    if (result != DeviceResult::Ok) {
        stopNotifier();
        return result;
    }
    open_ = true;
    return result;
}

// Makes the block's native header point at the block's samples, prepared.
// busy: the header is still with the system and is left alone.
WaveOutDevice::Prepared WaveOutDevice::prepareBlock(wavehdr_tag* block, void*& header) {
    bool wasPrepared;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // operator[] creates the entry and its header the first time a block is seen.
        Native& n = blocks_[block];
        if (!n.header) n.header = api_->newHeader();
        header = n.header;
        if (n.queued) return Prepared::busy;
        // Nothing changed since the last prepare: the header is reused as it is, with no API call.
        if (n.prepared && n.data == block->lpData && n.length == block->dwBufferLength)
            return Prepared::ready;
        wasPrepared = n.prepared;
        // Cleared before the lock is let go, so while the API calls below run the entry does not
        // claim a header prepared with the old samples.
        n.prepared = false;
    }
    // Both calls run outside the lock; a block whose data or length changed is unprepared and then
    // prepared again with the new samples.
    if (wasPrepared) api_->unprepare(header);
    const int result = api_->prepare(header, block->lpData, block->dwBufferLength);
    std::lock_guard<std::mutex> lock(mutex_);
    Native& n = blocks_[block];
    // A failed prepare still records data and length, but prepared stays false, so the next call
    // tries again.
    n.prepared = result == waveout::kNoError;
    n.data = block->lpData;
    n.length = block->dwBufferLength;
    return n.prepared ? Prepared::ready : Prepared::failed;
}

// The outcome is dropped: write prepares the block again if it still needs it.
void WaveOutDevice::prepare(wavehdr_tag* block) {
    if (!open_ || !block) return;
    void* header;
    prepareBlock(block, header);
}

void WaveOutDevice::unprepare(wavehdr_tag* block) {
    if (!block) return;
    void* header;
    bool wasPrepared;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = blocks_.find(block);
        // A block still with the system keeps its entry and header.
        if (it == blocks_.end() || it->second.queued) return;
        header = it->second.header;
        wasPrepared = it->second.prepared;
        it->second.prepared = false;
    }
    if (wasPrepared && open_) api_->unprepare(header);
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up again because the lock was let go during the API call; a block written in between
    // is queued now and is kept.
    auto it = blocks_.find(block);
    if (it == blocks_.end() || it->second.queued) return;
    api_->deleteHeader(it->second.header);
    blocks_.erase(it);
}

void WaveOutDevice::write(wavehdr_tag* block) {
    if (!open_ || !block) return;
    void* header;
    const Prepared state = prepareBlock(block, header);
    if (state == Prepared::busy) return; // still playing: the system would refuse it too
    if (state == Prepared::ready) {
        {
            // Marked before the call: the system may report it done before
            // waveOutWrite returns.
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_[block].queued = true;
        }
        if (api_->write(header) == waveout::kNoError) return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_[block].queued = false;
        done_.push_back(block);
    }
    changed_.notify_all();
}

// On the system's callback thread: bookkeeping only.
void WaveOutDevice::onDone(void* self, void* nativeHeader) {
    auto* device = static_cast<WaveOutDevice*>(self);
    {
        std::lock_guard<std::mutex> lock(device->mutex_);
        for (auto& [block, n] : device->blocks_) {
            if (n.header != nativeHeader) continue;
            // Only a queued block is handed over, so a second report for a header, or one for a
            // block reset already gave back, is not forwarded twice.
            if (n.queued) {
                n.queued = false;
                device->done_.push_back(block);
            }
            break;
        }
    }
    device->changed_.notify_all();
}

// Settled means no block is still with the system, none is waiting to be forwarded, and the
// notifier is not in the middle of a batch.
bool WaveOutDevice::settledLocked() const {
    if (!done_.empty() || delivering_) return false;
    for (const auto& entry : blocks_)
        if (entry.second.queued) return false;
    return true;
}

void WaveOutDevice::reset() {
    if (!open_) return;
    api_->reset();
    // Called from inside the done notification, waiting would never end: delivering_ stays true
    // until that very call returns.
    if (std::this_thread::get_id() == notifier_.get_id()) return; // never waits on itself
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, resetWait_, [this] { return settledLocked(); })) return;
    // The system kept some blocks past the wait: they are given back as done,
    // so the player can use their headers again.
    for (auto& [block, n] : blocks_) {
        if (!n.queued) continue;
        n.queued = false;
        done_.push_back(block);
    }
    changed_.notify_all();
    // Waits again until the notifier has forwarded the blocks just given back.
    changed_.wait_for(lock, resetWait_, [this] { return done_.empty() && !delivering_; });
}

void WaveOutDevice::close() {
    if (open_) {
        reset();
        std::vector<void*> prepared;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& entry : blocks_) {
                if (entry.second.prepared) prepared.push_back(entry.second.header);
                entry.second.prepared = false;
            }
        }
        // Unprepared outside the lock, after reset has got every block back from the system.
        for (void* header : prepared)
            api_->unprepare(header);
        api_->close();
        open_ = false;
    }
    // Runs even when the device was not open; a second call only sets quit_, since a joined thread
    // is no longer joinable.
    stopNotifier();
    // After waveOutClose no callback can name a header any more.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : blocks_)
        api_->deleteHeader(entry.second.header);
    blocks_.clear();
    done_.clear();
}

void WaveOutDevice::runNotifier() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || !done_.empty(); });
        // On quit the thread still forwards whatever is queued; it leaves only once done_ is
        // empty.
        if (done_.empty()) break; // quit, with nothing left to forward
        std::deque<wavehdr_tag*> batch;
        batch.swap(done_);
        delivering_ = true;
        // Copied so that it can be called without the lock, while onDone and write go on adding to
        // done_.
        Notify notify = notify_;
        lock.unlock();
        for (wavehdr_tag* block : batch)
            if (notify) notify(block);
        lock.lock();
        delivering_ = false;
        // Wakes reset, which waits for delivering_ to drop.
        changed_.notify_all();
    }
}

void WaveOutDevice::stopNotifier() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (notifier_.joinable()) notifier_.join();
}

} // namespace svk
