// The Japanese sentences of a sound device that could not be opened.
#include "mainwindow/DeviceNoticeText.h"

#include "audio/DeviceFactory.h"

namespace svk {

QString silentDeviceNoticeText(DeviceResult code) {
    return QStringLiteral("音声デバイスを開けませんでした。\n"
                          "レッスンは音声なしでそのまま続けられます。\n\n") +
           QString::fromStdString(deviceFailureDetail(code));
}

} // namespace svk
