// TWaveOutPl, the PCM player: holds the recording (read from the lesson
// file's first WAVE section), opens the output device with its format and
// plays one caller-owned buffer at a time. This file declares the player's
// fields, the WAVE-section readers and the device opening; the play requests,
// stop, close and the notification handler are declared alongside.
#pragma once
#include "audio/OutputDevice.h"
#include "audio/UiQueue.h"
#include "model/SampleBuffer.h"
#include "model/WaveFormat.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace svk {
class LessonFile;

// The output device refused to open; the lesson itself is loaded.
class DeviceOpenError : public std::runtime_error {
public:
    // what(): "waveOutOpen Error: " and the result's reason (waveOutOpenReason).
    explicit DeviceOpenError(DeviceResult code);
    DeviceResult code() const { return code_; }

private:
    DeviceResult code_;
};
} // namespace svk

// One block handed to the device, with what the player needs to chain it.
struct TWAVEHDRLAP {
    wavehdr_tag oWH;           // the block as the device sees it
    TWAVEHDRLAP* nx = nullptr; // next header of its chain
    bool pl = false;           // filled for the current request
    bool fn = false;           // last of its chain
    int64_t ofs = 0;           // stream position of the block's first byte
    uint32_t lpInc = 0;        // bytes from ofs to the end of the play range
};

// A playable stream held in memory; the system only uses single packs.
struct TWavePack {
    const char* ptr = nullptr; // first sample byte
    int64_t offset = 0;        // position of this pack in the stream
    uint32_t size = 0;         // bytes in this pack
    double rate = 0.0;         // always 1.0
    TWavePack* nx = nullptr;   // next pack; a single pack points to itself
    bool fin = false;          // last pack of the stream
    int64_t TotalSize = 0;     // bytes of the whole stream
    TWAVEHDRLAP* pWHLcr = nullptr;
    TWAVEHDRLAP* pWHLnx = nullptr;
    TWAVEHDRLAP WHLA, WHLB;

    TWavePack() = default;
    TWavePack(const TWavePack&) = delete; // nx and the header pointers point into the pack
    TWavePack& operator=(const TWavePack&) = delete;

    // Makes this a single pack over p .. p + sz (or an empty pack).
    void makeSingle(const char* p, uint32_t sz) {
        ptr = p;
        size = sz;
        offset = 0;
        rate = 1.0;
        nx = this;
        fin = true;
        TotalSize = sz;
        pWHLcr = &WHLA;
        pWHLnx = &WHLB;
    }
};

class TWaveOutPl {
public:
    using CompletionFunc = std::function<int(int)>;

    CompletionFunc pFunc;                         // called with the request code when it ends
    std::unique_ptr<OutputDevice> oWav_OutDevHnd; // the output device
    tWAVEFORMATEX oWav_WaveFormatEx{};            // the recording's format
    TWavePack oDataNormal;                        // the recording (buffer owned: oRecording)
    TWavePack oDataOption;                        // the buffer to play next (caller's)
    TWavePack* pCurData = nullptr;
    TWAVEHDRLAP oHeader1stA, oHeader1stB;
    TWAVEHDRLAP* pHeader1stCr = nullptr;
    TWAVEHDRLAP* pHeader1stNx = nullptr;
    TWAVEHDRLAP* pCurHeader = nullptr;
    int64_t cbStartFR = 0, cbEndFR = 0, cbCurFR = 0;
    int32_t WaveOutWriteCd = 0;
    std::atomic<bool> fcStop{false};   // true while the device is being reset
    std::atomic<int> InWaveOutProc{0}; // device notifications being handled
    bool OnOpen = false;
    std::atomic<bool> OnPlay{false}; // set by the notification handler too
    int32_t FinState = 0;

    // The recording's samples behind oDataNormal.
    svk::SampleBuffer oRecording;
    // The device's notifications go here (set by the play logic); woOpen
    // hands the device a function that forwards to it.
    OutputDevice::Notify onDeviceEvent;

    TWaveOutPl(CompletionFunc pOutProcFunc, std::unique_ptr<OutputDevice> device);
    virtual ~TWaveOutPl();
    TWaveOutPl(const TWaveOutPl&) = delete;
    TWaveOutPl& operator=(const TWaveOutPl&) = delete;

    // Block A: the recording into oRecording/oDataNormal and
    // oWav_WaveFormatEx, then woOpen.
    void ReadNormalWavePack(svk::LessonFile& f);
    // The WAVE section of block D into buffer; size is its usable size, 0
    // (and an empty buffer) when its format differs from the recording's.
    void ReadWaveRaw(svk::LessonFile& f, svk::SampleBuffer& buffer, uint32_t& size);

    tWAVEFORMATEX getDataFormat() const { return oWav_WaveFormatEx; }
    const char* getSourcePtr() const { return oDataNormal.ptr; }
    size_t getSourceBytes() const { return oDataNormal.size; }

    // Opens the output device with oWav_WaveFormatEx (closing the one open
    // for the previous recording first). Throws svk::DeviceOpenError; the
    // recording stays loaded, so a caller may give the player another device
    // (setDevice) and open again.
    void woOpen();
    void setDevice(std::unique_ptr<OutputDevice> device);
    // Takes a device opened elsewhere (off this thread) with
    // oWav_WaveFormatEx and deviceNotify(), in place of the one in use.
    void adoptOpenDevice(std::unique_ptr<OutputDevice> device);
    // What a device opened for this player is to notify.
    OutputDevice::Notify deviceNotify();

    // Reads a WAVE section into format and samples without touching the
    // player (block A of the all-or-nothing load). A later "data" chunk
    // replaces an earlier one; false when the section has no "data" chunk
    // (the samples are then left as they were).
    static bool readWaveSection(svk::LessonFile& f, tWAVEFORMATEX& format,
                                svk::SampleBuffer& samples);
    // Reads a WAVE section's format and where its samples lie, skipping
    // them: a reader that fetches the samples later, or in its own way,
    // learns the rest of the file without waiting for them. `size` is 0
    // when the section has no "data" chunk.
    static void readWaveLayout(svk::LessonFile& f, tWAVEFORMATEX& format, uint64_t& at,
                               uint32_t& size);
    // Reads the announcement section: samples kept only when its format
    // matches recordingFormat.
    static void readAnnouncementSection(svk::LessonFile& f, const tWAVEFORMATEX& recordingFormat,
                                        svk::SampleBuffer& buffer, uint32_t& size);
    // Makes samples the recording (oDataNormal a single pack over them).
    void installRecording(const tWAVEFORMATEX& format, svk::SampleBuffer&& samples);

    // Play requests, stop and close (PcmPlayerRequests.cpp).
    // Makes oDataOption a single pack over the caller's buffer.
    void SetOptionWav(const char* pC, uint32_t sz);
    // Plays oDataOption from its first byte; the completion later gets
    // woWriteCd. byProcFunc: made from the completion of the previous request,
    // so the device is not reset.
    void PlayOptionWav(int32_t woWriteCd, bool byProcFunc);
    void woStop();
    void woClose();
    // A growing request (PcmPlayerGrowing.cpp): plays the first `ready`
    // bytes of `p`, a buffer still being filled (its bytes never move and
    // stay the caller's until the next request, stop or close); each later
    // part is queued behind the earlier ones by GrowOptionWav, so the sound
    // goes on without a gap as long as parts come before the device runs
    // dry, and waits for the next part otherwise. The completion gets
    // woWriteCd once the last part has played.
    void PlayGrowingWav(const char* p, uint32_t ready, int32_t woWriteCd);
    // The growing buffer now holds `ready` bytes from its start; `last`:
    // that is all of it. Ignored when no growing request is current.
    void GrowOptionWav(uint32_t ready, bool last);
    // When the first sample of the current (or just ended) request is heard,
    // on the steady clock, as the device tells it; false when it cannot.
    bool requestHeardAt(std::chrono::steady_clock::time_point& at);
    // The device notification handler, on the device's thread.
    void woNotify(wavehdr_tag* block);
    // How work reaches the user-interface thread: completions and the
    // queueing of blocks are posted through it. Unset, they run at once on
    // the calling thread (only for single-threaded tools).
    void setPostToUi(svk::PostToUi post) { postToUi_ = std::move(post); }
    // The process-wide player lock: the notification handler and the
    // queueing of a block take it.
    static std::mutex& playerLock();

private:
    void post(svk::UiTask task);
    void resetDevice(bool byProcFunc);
    // Hands `header` to the device from the user-interface thread, unless
    // request `gen` has been cut short by then.
    void postWrite(uint64_t gen, TWAVEHDRLAP* header);
    // Runs the completion with `code` there, unless request `gen` was cut short.
    void postCompletion(uint64_t gen, int32_t code);
    // Queues bytes growQueued_ .. `ready` of the growing buffer as a block.
    void queueGrowBlock(uint32_t ready, bool last);
    // Ends the growing request, if any (player lock held): its blocks are
    // kept one request longer, the ones before them freed.
    void retireGrowBlocks();

    svk::PostToUi postToUi_;
    // Raised by every play request, stop and close (UI thread only); a
    // posted block or completion of an older generation is dropped.
    uint64_t requestGen_ = 0;
    uint64_t queuedGen_ = 0; // generation of the block with the device (player lock)
    // The current growing request: its blocks in queue order (kept one
    // request longer, as a late return may still name them), the buffer,
    // how much of it is queued, and how many of its blocks have played.
    std::vector<std::unique_ptr<TWAVEHDRLAP>> growBlocks_, growBlocksOld_;
    const char* growData_ = nullptr;
    uint32_t growQueued_ = 0;
    size_t growPlayed_ = 0; // player lock
    bool growing_ = false;  // a growing request whose last part is still to come
    // Posted tasks hold a weak reference, so none runs after destruction.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
