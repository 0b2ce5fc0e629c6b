// The drill's display values in the settings store.
#include "settings/DisplaySettingsStore.h"

#include "settings/SettingsStore.h"

namespace svk {

namespace {
const QString kDrillNotes = storedName(storedSetting("DrillNotes"));
} // namespace

bool readDrillNotes(SettingsStore& store) {
    bool on = defaultFlag("DrillNotes");
    try {
        if (!store.openKey(false)) return on;
    } catch (const StoreError& e) {
        store.noteDamage(QString::fromUtf8(e.what()));
        return on;
    }
    // Not there yet (a store from before the value) is no damage.
    if (store.valueExists(kDrillNotes)) {
        try {
            on = store.readBool(kDrillNotes);
        } catch (const StoreError&) {
            store.noteFellBack(kDrillNotes);
        }
    }
    try {
        store.closeKey();
    } catch (const StoreError&) {
    }
    return on;
}

void writeDrillNotes(SettingsStore& store, bool on) {
    if (!store.openKey(true)) return;
    try {
        store.writeBool(kDrillNotes, on);
    } catch (...) {
        store.closeKey();
        throw;
    }
    store.closeKey();
}

} // namespace svk
