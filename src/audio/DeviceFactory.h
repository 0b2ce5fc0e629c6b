// Choosing an output device, the technical line of a failed opening, and
// going on with the silent device when the real one cannot be opened.
#pragma once
#include "audio/OutputDevice.h"
#include "audio/PcmPlayer.h"
#include "audio/WaveOutDevice.h" // openFailureBoxText: the Windows error box's wording

#include <memory>
#include <string>

namespace svk {

// The real device of this system: "waveout" on Windows, "pulse" elsewhere.
std::string defaultAudioKind();

// "pulse" for the sound server, "null" for the silent real-time device; on
// Windows "waveout" (and "pulse") for the waveOut device. Anything else is
// an std::invalid_argument.
std::unique_ptr<OutputDevice> makeOutputDevice(const std::string& kind);

// The device kind chosen on a command line: "null" for --audio=null, the
// given kind for --audio=KIND, defaultAudioKind() when the option is absent.
std::string audioKindFromArgs(int argc, char** argv);

// The technical line of a failed opening: openFailureBoxText on Windows,
// the device's reason and result code elsewhere.
std::string deviceFailureDetail(DeviceResult code);

// After player.woOpen() threw `error`: gives the player the silent device
// and opens it, so the lesson stays loaded and the drill goes on without
// sound. Returns why the real device failed; the window tells the learner.
DeviceResult useSilentDeviceAfter(const DeviceOpenError& error, TWaveOutPl& player);

// Starts loading the sound server's client library in the background and
// returns at once, so the load overlaps the building of the windows; the
// first opening of the sound-server device waits for that load and reuses
// it. Nothing on Windows or when the library is loaded already.
void preloadSoundServerLibrary();

} // namespace svk
