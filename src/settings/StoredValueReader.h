// Reading one value of a group of settings kept under keys of their own
// (the recording's, the loop's), for stores written before the group existed.
#pragma once

#include "settings/SettingsStore.h"

#include <QString>

#include <type_traits>

namespace svk {

// A reader `read(name, apply)`: a value that is not there yet is no damage
// and keeps its default; `apply` reads it, and a value of another kind (a
// StoreError) or one `apply` refuses (returns false) keeps its default and
// is named in the store's report.
inline auto storedValueReader(SettingsStore& store) {
    return [&store](const QString& name, auto apply) {
        if (!store.valueExists(name)) return;
        try {
            if constexpr (std::is_same_v<decltype(apply()), bool>) {
                if (!apply()) store.noteFellBack(name);
            } else {
                apply();
            }
        } catch (const StoreError&) {
            store.noteFellBack(name);
        }
    };
}

} // namespace svk
