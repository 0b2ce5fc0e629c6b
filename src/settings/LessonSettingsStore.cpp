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
    for (const SettingName& n : lessonSettingNames()) {
        const QString name = QLatin1String(n.name);
        const bool exists = store.valueExists(name);
        try {
            if (n.kind == SettingKind::Bool) {
                setSettingFlag(s, n.name, store.readBool(name));
            } else {
                setSettingText(s, n.name, exists ? store.readString(name).toStdString() : "");
            }
        } catch (const StoreError&) {
            store.noteFellBack(name); // this value alone keeps its default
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
        for (const SettingName& n : lessonSettingNames()) {
            const QString name = QLatin1String(n.name);
            if (n.kind == SettingKind::Bool)
                store.writeBool(name, *settingFlag(settings, n.name));
            else
                store.writeString(name, QString::fromStdString(*settingText(settings, n.name)));
        }
    } catch (...) {
        store.closeKey();
        throw;
    }
    store.closeKey();
}

} // namespace svk
