// Fuzzes the settings store's reader: the bytes as the store's file, opened
// and every value of the settings table read as the player reads it at
// start. A damaged file is set aside and salvaged; nothing may crash.
#include "runner/SettingsTable.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    {
        svk::SettingsStore store(path);
        try {
            if (store.openKey(false)) {
                for (const svk::StoredSetting& s : svk::kStoredSettings) {
                    const QString name = QString::fromUtf8(s.key.data(), qsizetype(s.key.size()));
                    try {
                        (void)store.readInteger(name);
                    } catch (const svk::StoreError&) {
                    }
                    try {
                        (void)store.readString(name);
                    } catch (const svk::StoreError&) {
                    }
                    try {
                        (void)store.readBinary(name);
                    } catch (const svk::StoreError&) {
                    }
                }
                store.closeKey();
            }
        } catch (const svk::StoreError&) {
        }
        (void)svk::storeNoticeText(store.report());
    }
    // Set-aside copies of damaged files would pile up over a run.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        QFile::remove(dir.filePath(name));
    return 0;
}
