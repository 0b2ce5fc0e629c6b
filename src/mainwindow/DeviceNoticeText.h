// The learner's Japanese wording of a sound device that could not be opened
// or went away: the one place the main window takes that box's text and the
// 「音声なし」 mark's words from.
#pragma once

#include "audio/OutputDevice.h"

#include <QString>

namespace svk {

// The sentences saying no sound device could be opened, what to check, that
// the lesson goes on silently and the sound comes back by itself, then a
// blank line and the device's technical line.
QString silentDeviceNoticeText(DeviceResult code);

// The mark shown while the lesson plays without sound, and its tooltip (what
// to check, then the technical line of the last try).
QString noSoundMarkText();
QString noSoundMarkTip(DeviceResult code);

} // namespace svk
