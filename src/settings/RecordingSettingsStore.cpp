// The recording settings in the settings store.
#include "settings/RecordingSettingsStore.h"

#include "settings/SettingsStore.h"
#include "settings/StoredValueReader.h"

#include <algorithm>

namespace svk {

namespace {

// Store names are resolved once from the settings table, when these constants are initialized;
// CompareWindowPlace is kept beside the recording values though the dialog does not show it.
const QString kTakes = storedName(storedSetting("RecordTakes"));
const QString kInput = storedName(storedSetting("RecordInput"));
const QString kKeep = storedName(storedSetting("RecordKeep"));
const QString kCap = storedName(storedSetting("RecordCapMB"));
const QString kTail = storedName(storedSetting("RecordTailMs"));
const QString kPlace = storedName(storedSetting("CompareWindowPlace"));

} // namespace

takes::RecordingSettings readRecordingSettings(SettingsStore& store) {
    // Starts from RecordingSettings' own defaults, which a missing key or an unreadable store
    // returns unchanged.
    takes::RecordingSettings s;
    try {
        // Opened without creating the key; a StoreError here is recorded in the store's report and
        // the defaults are returned.
        if (!store.openKey(false)) return s;
    } catch (const StoreError& e) {
        store.noteDamage(QString::fromUtf8(e.what()));
        return s;
    }
    const auto read = storedValueReader(store); // a store from before recording is no damage
    read(kTakes, [&] { s.enabled = store.readBool(kTakes); });
    read(kInput, [&] { s.source = store.readString(kInput).toStdString(); });
    read(kKeep, [&] {
        // Each number is clamped into the range fixed by the takes constants, the same range the
        // dialog's spin boxes use, so a value read here fits its box.
        s.keepPerElement = std::clamp(store.readInteger(kKeep), takes::kMinKeepPerElement,
                                      takes::kMaxKeepPerElement);
    });
    read(kCap, [&] {
        s.capMegabytes =
            std::clamp(store.readInteger(kCap), takes::kMinCapMegabytes, takes::kMaxCapMegabytes);
    });
    read(kTail, [&] {
        s.tailMs = std::clamp(store.readInteger(kTail), takes::kMinTailMs, takes::kMaxTailMs);
    });
    read(kPlace, [&] { s.comparePlace = store.readString(kPlace).toStdString(); });
    try {
        // Close errors are ignored so that reading does not throw.
        store.closeKey();
    } catch (const StoreError&) {
    }
    return s;
}

void writeRecordingSettings(SettingsStore& store, const takes::RecordingSettings& s) {
    // openKey(true) may create the key; when it still returns false nothing is written and no
    // error is raised.
    if (!store.openKey(true)) return;
    try {
        store.writeBool(kTakes, s.enabled);
        store.writeString(kInput, QString::fromStdString(s.source));
        store.writeInteger(kKeep, s.keepPerElement);
        store.writeInteger(kCap, s.capMegabytes);
        store.writeInteger(kTail, s.tailMs);
        store.writeString(kPlace, QString::fromStdString(s.comparePlace));
    } catch (...) {
        store.closeKey();
        throw;
    }
    store.closeKey();
}

} // namespace svk
