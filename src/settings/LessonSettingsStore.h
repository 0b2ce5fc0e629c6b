// The lesson settings in the settings store: the 27 values under their store
// names, bools as 32-bit integers (1 on, 0 off; read as on when not 0) and the
// two overlap texts as strings, in the order of lessonSettingNames().
#pragma once

#include "runner/LessonSettings.h"

namespace svk {

class SettingsStore;

// Reads the settings, starting from `start`. A missing key leaves `start` as it
// is. Every value that can be read is applied; a bool that is missing or of
// another kind keeps its value from `start` and is named in the store's
// report; a missing text gives an empty text. A store that cannot be read at
// all is reported too. Never throws.
LessonSettings readLessonSettings(SettingsStore& store, const LessonSettings& start = {});

// Writes the 27 values in their order (creating the key when missing); throws
// StoreError when the write fails. When the key can neither be opened nor
// created nothing is written.
void writeLessonSettings(SettingsStore& store, const LessonSettings& settings);

} // namespace svk
