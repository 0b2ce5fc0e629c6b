// The recording settings in the settings store, under keys of their own next
// to the 27 lesson settings (which they leave as they are): the settings
// table's Recording rows "RecordTakes" (on/off), "RecordInput" (the input's
// name, empty for the default), "RecordKeep" (takes kept per element) and
// "RecordCapMB" (the size cap).
#pragma once

#include "takes/RecordingSettings.h"

namespace svk {

class SettingsStore;

// Reads the recording settings; a missing key or value keeps its default, a
// value of another kind keeps its default and is named in the store's
// report, numbers are brought into their range. Never throws.
takes::RecordingSettings readRecordingSettings(SettingsStore& store);

// Writes the four values (creating the key when missing); throws StoreError
// when the write fails.
void writeRecordingSettings(SettingsStore& store, const takes::RecordingSettings& settings);

} // namespace svk
