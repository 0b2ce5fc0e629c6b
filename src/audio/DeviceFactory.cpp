// Output device selection and the reason texts of a failed opening.
#include "audio/DeviceFactory.h"

#include "audio/NullDevice.h"
#include "audio/WaveOutDevice.h"
#ifndef _WIN32
#include "audio/PulseApi.h"
#include "audio/PulseDevice.h"
#endif

#include <cstring>
#include <stdexcept>

namespace svk {

std::string defaultAudioKind() {
#ifdef _WIN32
    return "waveout";
#else
    return "pulse";
#endif
}

// Kinds match exactly and are case-sensitive; "null" is checked first, so it works on both
// systems.
std::unique_ptr<OutputDevice> makeOutputDevice(const std::string& kind) {
    if (kind == "null") return std::make_unique<NullDevice>();
#ifdef _WIN32
    // "pulse" stays accepted, so command lines and scripts work on both systems.
    if (kind == "waveout" || kind == "pulse") return std::make_unique<WaveOutDevice>();
    throw std::invalid_argument("unknown audio device '" + kind + "' (use waveout or null)");
#else
    if (kind == "pulse") return std::make_unique<PulseDevice>();
    throw std::invalid_argument("unknown audio device '" + kind + "' (use pulse or null)");
#endif
}

std::string audioKindFromArgs(int argc, char** argv) {
    std::string kind = defaultAudioKind();
    // Every argument is scanned, argv[0] included, and the last --audio= wins: "--audio=pulse
    // --audio=null" gives "null". Null entries are skipped, and a bare "--audio=" yields an empty
    // kind, which makeOutputDevice rejects.
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strncmp(argv[i], "--audio=", 8) == 0) kind = argv[i] + 8;
    return kind;
}

namespace {
// The English line under the learner's Japanese sentences.
const char* englishReason(DeviceResult code) {
    // There is no default case: Failed and any value outside the listed ones fall through to the
    // generic text below.
    switch (code) {
    case DeviceResult::Ok:
        return "opened";
    case DeviceResult::NoDevice:
        return "no sound server answered, or it went away";
    case DeviceResult::InUse:
        return "the device is in use";
    case DeviceResult::NoDriver:
        return "the sound server's client library could not be loaded";
    case DeviceResult::NoMemory:
        return "out of memory";
    case DeviceResult::BadFormat:
        return "the device refuses the lesson's PCM format";
    case DeviceResult::SyncOnly:
        return "the device only plays synchronously";
    case DeviceResult::Failed:
        break;
    }
    return "the device could not be opened";
}
} // namespace

std::string deviceFailureDetail(DeviceResult code) {
#ifdef _WIN32
    return openFailureBoxText(code);
#else
    // For NoDevice this gives "sound device: no sound server answered, or it went away (result
    // code N)", where N is resultCode(NoDevice).
    return std::string("sound device: ") + englishReason(code) + " (result code " +
           std::to_string(resultCode(code)) + ")";
#endif
}

DeviceResult useSilentDeviceAfter(const DeviceOpenError& error, TWaveOutPl& player) {
    // The failed device is replaced before woOpen; the returned code comes from the caught error,
    // not from this second opening.
    player.setDevice(std::make_unique<NullDevice>());
    player.woOpen(); // the silent device takes any PCM format the mixer makes
    return error.code();
}

void preloadSoundServerLibrary() {
#ifndef _WIN32
    // Only non-Windows systems have a sound-server library to preload.
    preloadPulseApi();
#endif
}

} // namespace svk
