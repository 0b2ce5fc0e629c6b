// How the drill shows things, in the settings store under keys of their own
// (the settings table's Display rows): "DrillNotes", whether an ordinary
// drill shows the sentence's note at its answer.
#pragma once

namespace svk {

class SettingsStore;

// Reads "DrillNotes"; a store from before it, or a value of another kind,
// keeps the default (on). Never throws.
bool readDrillNotes(SettingsStore& store);
// Writes it (creating the key when missing); throws StoreError when the
// write fails.
void writeDrillNotes(SettingsStore& store, bool on);

} // namespace svk
