// Reading the main window's kept size and place.
#include "settings/WindowPlace.h"

#include "settings/SettingsStore.h"

namespace svk {

QString readWindowPlace(SettingsStore& store) {
    const QString name = storedName(storedSetting("WindowPlace"));
    try {
        if (!store.openKey(false)) return {};
        QString place;
        if (store.valueExists(name) && store.kindOf(name) == ValueKind::String)
            place = store.readString(name);
        store.closeKey(); // writes back what a damaged file still held
        return place;
    } catch (const StoreError&) {
        // Unreadable: the window opens at its designed size; the session says why.
        return {};
    }
}

} // namespace svk
