// The system's waveOut functions behind WaveOutApi (Windows only; elsewhere
// this file compiles to nothing). This file must not include OutputDevice.h
// or WaveFormat.h: <mmsystem.h> declares its own wavehdr_tag and
// tWAVEFORMATEX and the MMSYSERR_ macros.
#ifdef _WIN32
#include "audio/WaveOutApi.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mmsystem.h>

namespace svk {
namespace {

class NativeWaveOut final : public WaveOutApi {
public:
    ~NativeWaveOut() override { close(); }

    int open(const WaveOutFormat& format, DoneHandler done, void* context) override {
        close();
        done_ = done;
        context_ = context;
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = format.formatTag;
        wfx.nChannels = format.channels;
        wfx.nSamplesPerSec = format.samplesPerSec;
        wfx.nAvgBytesPerSec = format.avgBytesPerSec;
        wfx.nBlockAlign = format.blockAlign;
        wfx.wBitsPerSample = format.bitsPerSample;
        // The record is all the lesson file gives: no extra format bytes
        // follow it, so none may be announced to the system.
        wfx.cbSize = 0;
        HWAVEOUT handle = nullptr;
        const MMRESULT result = waveOutOpen(&handle, WAVE_MAPPER, &wfx,
                                            reinterpret_cast<DWORD_PTR>(&NativeWaveOut::callback),
                                            reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
        if (result == MMSYSERR_NOERROR) handle_ = handle;
        return static_cast<int>(result);
    }

    void* newHeader() override { return new WAVEHDR{}; }
    void deleteHeader(void* header) override { delete static_cast<WAVEHDR*>(header); }

    int prepare(void* header, const char* data, uint32_t length) override {
        if (!handle_) return MMSYSERR_INVALHANDLE;
        auto* h = static_cast<WAVEHDR*>(header);
        *h = WAVEHDR{};
        // The system only reads the samples of an output header.
        h->lpData = const_cast<LPSTR>(data);
        h->dwBufferLength = length;
        return static_cast<int>(waveOutPrepareHeader(handle_, h, sizeof(WAVEHDR)));
    }
    int write(void* header) override {
        if (!handle_) return MMSYSERR_INVALHANDLE;
        return static_cast<int>(
            waveOutWrite(handle_, static_cast<WAVEHDR*>(header), sizeof(WAVEHDR)));
    }
    int reset() override {
        if (!handle_) return MMSYSERR_INVALHANDLE;
        return static_cast<int>(waveOutReset(handle_));
    }
    int unprepare(void* header) override {
        if (!handle_) return MMSYSERR_INVALHANDLE;
        return static_cast<int>(
            waveOutUnprepareHeader(handle_, static_cast<WAVEHDR*>(header), sizeof(WAVEHDR)));
    }
    int close() override {
        if (!handle_) return MMSYSERR_NOERROR;
        const MMRESULT result = waveOutClose(handle_);
        handle_ = nullptr;
        return static_cast<int>(result);
    }

private:
    // On the system's callback thread; only WOM_DONE matters.
    static void CALLBACK callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                  DWORD_PTR) {
        if (message != WOM_DONE) return;
        auto* self = reinterpret_cast<NativeWaveOut*>(instance);
        if (self->done_) self->done_(self->context_, reinterpret_cast<void*>(param1));
    }

    HWAVEOUT handle_ = nullptr;
    DoneHandler done_ = nullptr;
    void* context_ = nullptr;
};

} // namespace

std::unique_ptr<WaveOutApi> makeNativeWaveOutApi() {
    return std::make_unique<NativeWaveOut>();
}

} // namespace svk
#endif
