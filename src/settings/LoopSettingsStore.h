// The element panel's loop settings in the settings store, under keys of
// their own (the settings table's Loop rows): "LoopRounds", "LoopPauseMs"
// and "LoopSpeeds" (the speeds' text, "0.75 1.00 1.25").
#pragma once

#include "runner/LoopSettings.h"

namespace svk {

class SettingsStore;

// Reads the loop settings; a missing value keeps its default, a value of
// another kind or speeds that cannot be read keep the default and are named
// in the store's report, numbers are brought into their range. Never throws.
LoopSettings readLoopSettings(SettingsStore& store);
// Writes the three values; throws StoreError when the write fails.
void writeLoopSettings(SettingsStore& store, const LoopSettings& settings);

} // namespace svk
