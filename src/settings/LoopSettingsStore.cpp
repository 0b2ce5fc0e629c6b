// The loop settings in the settings store.
#include "settings/LoopSettingsStore.h"

#include "settings/SettingsStore.h"
#include "settings/StoredValueReader.h"

#include <algorithm>

namespace svk {

namespace {

// Rows and store names are looked up once, when these namespace-scope constants are initialized;
// the two rows keep the min and max used by the clamps below.
const StoredSetting& kRoundsRow = storedSetting("LoopRounds");
const StoredSetting& kPauseRow = storedSetting("LoopPauseMs");
const QString kRounds = storedName(kRoundsRow);
const QString kPause = storedName(kPauseRow);
const QString kSpeeds = storedName(storedSetting("LoopSpeeds"));

} // namespace

LoopSettings readLoopSettings(SettingsStore& store) {
    LoopSettings s;
    // Defaults come from the table first, so every early return hands back usable values; speeds
    // text the table's own entry cannot parse falls back to one round at 1.0.
    s.rounds = defaultInteger("LoopRounds");
    s.pauseMs = defaultInteger("LoopPauseMs");
    s.speeds = parseLoopSpeeds(storedSetting("LoopSpeeds").text).value_or(std::vector{1.0});
    try {
        // openKey(false) does not create the key: a missing key returns the defaults, and a
        // StoreError is noted as damage instead of escaping.
        if (!store.openKey(false)) return s;
    } catch (const StoreError& e) {
        store.noteDamage(QString::fromUtf8(e.what()));
        return s;
    }
    const auto read = storedValueReader(store);
    read(kRounds, [&] {
        // An out-of-range number is clamped to the row's bounds rather than rejected, e.g. a
        // stored value below min becomes min.
        s.rounds =
            std::clamp<int>(store.readInteger(kRounds), int(kRoundsRow.min), int(kRoundsRow.max));
        return true;
    });
    read(kPause, [&] {
        s.pauseMs =
            std::clamp<int>(store.readInteger(kPause), int(kPauseRow.min), int(kPauseRow.max));
        return true;
    });
    read(kSpeeds, [&] {
        const auto speeds = parseLoopSpeeds(store.readString(kSpeeds).toStdString());
        if (speeds) s.speeds = *speeds;
        // Returning false tells the reader that the speeds text was not understood; s.speeds then
        // keeps its default.
        return speeds.has_value();
    });
    try {
        // A failed close is swallowed so that reading does not throw.
        store.closeKey();
    } catch (const StoreError&) {
    }
    return s;
}

void writeLoopSettings(SettingsStore& store, const LoopSettings& s) {
    if (!store.openKey(true)) return;
    try {
        store.writeInteger(kRounds, s.rounds);
        store.writeInteger(kPause, s.pauseMs);
        store.writeString(kSpeeds, QString::fromStdString(formatLoopSpeeds(s.speeds)));
    } catch (...) {
        // The key is closed before the error is rethrown, so a failed write does not leave it
        // open.
        store.closeKey();
        throw;
    }
    store.closeKey();
}

} // namespace svk
