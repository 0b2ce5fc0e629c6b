// The lesson settings in the settings store.
#include "settings/LessonSettingsStore.h"

#include "settings/SettingsStore.h"

namespace svk {

LessonSettings readLessonSettings(SettingsStore& store, const LessonSettings& start) {
    LessonSettings s = start;
    try {
        if (!store.openKey(false)) return s;
    } catch (const StoreError& e) {
        store.noteDamage(QString::fromUtf8(e.what())); // unreadable: every value keeps its default
        return s;
    }
    for (const StoredSetting& n : lessonSettingNames()) {
        const QString name = storedName(n);
        const bool exists = store.valueExists(name);
        try {
            if (n.kind == StoredKind::Flag) {
                setSettingFlag(s, n.key, store.readBool(name));
            } else {
                setSettingText(s, n.key, exists ? store.readString(name).toStdString() : "");
            }
        } catch (const StoreError&) {
            store.noteFellBack(name); // this value alone keeps its default
        }
    }
    for (const StoredSetting& n : drillSettingNames()) {
        const QString name = storedName(n);
        if (!store.valueExists(name)) continue; // a store from before it
        try {
            if (n.kind == StoredKind::Integer)
                setSettingSpeed(s, n.key, store.readInteger(name));
            else
                setSettingFlag(s, n.key, store.readBool(name));
        } catch (const StoreError&) {
            store.noteFellBack(name);
        }
    }
    try {
        store.closeKey(); // writes back what a damaged file still held
    } catch (const StoreError&) {
    }
    return s;
}

void writeLessonSettings(SettingsStore& store, const LessonSettings& settings) {
    if (!store.openKey(true)) return;
    try {
        for (const StoredSetting& n : lessonSettingNames()) {
            const QString name = storedName(n);
            if (n.kind == StoredKind::Flag)
                store.writeBool(name, *settingFlag(settings, n.key));
            else
                store.writeString(name, QString::fromStdString(*settingText(settings, n.key)));
        }
        // The key holds the 27 until the learner changes a drill value, so a
        // first start writes no more than it always did.
        for (const StoredSetting& n : drillSettingNames()) {
            const QString name = storedName(n);
            if (n.kind == StoredKind::Integer) {
                const int speed = *settingSpeed(settings, n.key);
                if (speed != int(n.value) || store.valueExists(name))
                    store.writeInteger(name, speed);
                continue;
            }
            const bool on = *settingFlag(settings, n.key);
            if (on != (n.value != 0) || store.valueExists(name)) store.writeBool(name, on);
        }
    } catch (...) {
        store.closeKey();
        throw;
    }
    store.closeKey();
}

} // namespace svk
