// The learner's Japanese wording of a sound device that could not be opened:
// the one place the main window takes that box's text from.
#pragma once

#include "audio/OutputDevice.h"

#include <QString>

namespace svk {

// The sentences saying no sound device could be opened and that the lesson
// goes on silently, then a blank line and the device's technical line.
QString silentDeviceNoticeText(DeviceResult code);

} // namespace svk
