// The main window's size and place as the store keeps them between starts.
#pragma once

#include <QString>

namespace svk {

class SettingsStore;

// The value the last close stored (base64 of the window's geometry), or
// empty when there is none or the store cannot be read.
QString readWindowPlace(SettingsStore& store);

} // namespace svk
