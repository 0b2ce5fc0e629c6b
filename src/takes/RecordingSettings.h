// The learner's recording settings: kept in the settings store beside the
// lesson settings, edited in the settings dialog, read by the take session
// and the takes store. Their store names, defaults and limits stand in the
// settings table (runner/SettingsTable.h).
#pragma once

#include "runner/SettingsTable.h"

#include <cstdint>
#include <string>

namespace svk::takes {

struct RecordingSettings {
    // Record every silent turn (off until the learner turns it on).
    bool enabled = defaultFlag("RecordTakes");
    std::string source; // the input's server name; empty: the desktop's default input
    int32_t keepPerElement = defaultInteger("RecordKeep"); // takes kept per element, newest first
    int32_t capMegabytes = defaultInteger("RecordCapMB");  // all takes together stay under this
    // A take runs on this long past the model's end (a shadower lags it),
    // longer while the learner still speaks.
    int32_t tailMs = defaultInteger("RecordTailMs");
    std::string comparePlace; // where the comparison window was left (its own text)
};

inline constexpr int32_t kMinKeepPerElement = int32_t(storedSetting("RecordKeep").min),
                         kMaxKeepPerElement = int32_t(storedSetting("RecordKeep").max);
inline constexpr int32_t kMinTailMs = int32_t(storedSetting("RecordTailMs").min),
                         kMaxTailMs = int32_t(storedSetting("RecordTailMs").max);
inline constexpr int32_t kMinCapMegabytes = int32_t(storedSetting("RecordCapMB").min),
                         kMaxCapMegabytes = int32_t(storedSetting("RecordCapMB").max);

} // namespace svk::takes
