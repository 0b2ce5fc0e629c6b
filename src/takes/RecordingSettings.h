// The learner's recording settings: kept in the settings store beside the
// lesson settings, edited in the settings dialog, read by the take session
// and the takes store.
#pragma once

#include <cstdint>
#include <string>

namespace svk::takes {

struct RecordingSettings {
    bool enabled = false;       // record every silent turn (off until the learner turns it on)
    std::string source;         // the input's server name; empty: the desktop's default input
    int32_t keepPerElement = 5; // takes kept per element, newest first
    int32_t capMegabytes = 200; // all takes together stay under this
};

inline constexpr int32_t kMinKeepPerElement = 1, kMaxKeepPerElement = 50;
inline constexpr int32_t kMinCapMegabytes = 10, kMaxCapMegabytes = 100000;

} // namespace svk::takes
