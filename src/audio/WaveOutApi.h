// The handful of Windows waveOut functions the waveOut device uses, behind an
// interface free of the platform's types: <mmsystem.h> declares its own
// wavehdr_tag and tWAVEFORMATEX and defines the MMSYSERR_ codes as macros, so
// it cannot share a source file with OutputDevice.h or WaveFormat.h. Tests
// drive the device through a fake of this interface.
#pragma once
#include <cstdint>
#include <memory>

namespace svk {

// The fields of the format record that waveOutOpen is given.
struct WaveOutFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// The native result codes the device tells apart (MMSYSERR_NOERROR and the
// others of <mmsystem.h>, which cannot be included here).
namespace waveout {
constexpr int kNoError = 0;
} // namespace waveout

class WaveOutApi {
public:
    // Called on the system's callback thread for every WOM_DONE, with the
    // native header that is done. It must not call back into the API.
    using DoneHandler = void (*)(void* context, void* nativeHeader);

    virtual ~WaveOutApi() = default;
    // waveOutOpen on WAVE_MAPPER with CALLBACK_FUNCTION; the native result code.
    virtual int open(const WaveOutFormat& format, DoneHandler done, void* context) = 0;
    // A zeroed native header (WAVEHDR), and its release.
    virtual void* newHeader() = 0;
    virtual void deleteHeader(void* header) = 0;
    // Points the header at the samples and prepares it (waveOutPrepareHeader).
    virtual int prepare(void* header, const char* data, uint32_t length) = 0;
    virtual int write(void* header) = 0;
    virtual int reset() = 0;
    virtual int unprepare(void* header) = 0;
    virtual int close() = 0;
};

#ifdef _WIN32
// The system's own waveOut functions (winmm).
std::unique_ptr<WaveOutApi> makeNativeWaveOutApi();
#endif

} // namespace svk
