// Output device selection and the reason texts of a failed opening.
#include "DeviceFactory.h"

#include "NullDevice.h"
#include "PulseDevice.h"

#include <cstring>
#include <stdexcept>

namespace svk {

std::unique_ptr<OutputDevice> makeOutputDevice(const std::string& kind) {
    if (kind == "pulse") return std::make_unique<PulseDevice>();
    if (kind == "null") return std::make_unique<NullDevice>();
    throw std::invalid_argument("unknown audio device '" + kind + "' (use pulse or null)");
}

std::string audioKindFromArgs(int argc, char** argv) {
    std::string kind = "pulse";
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strncmp(argv[i], "--audio=", 8) == 0) kind = argv[i] + 8;
    return kind;
}

std::string openFailureBoxText(int code) {
    return "ERROR : waveOutOpen(" + waveOutOpenReason(code) + ")";
}

std::string useSilentDeviceAfter(const DeviceOpenError& error, TWaveOutPl& player) {
    player.setDevice(std::make_unique<NullDevice>());
    player.woOpen(); // the silent device takes any PCM format the mixer makes
    return openFailureBoxText(error.code());
}

} // namespace svk
