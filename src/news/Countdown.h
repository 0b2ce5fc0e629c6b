// Caption of the self-closing dialogs' countdown.
#pragma once

#include <QString>

namespace svk {

// "(あと%d秒で自動的に閉じます)" with `seconds`.
inline QString countdownCaption(int seconds) {
    return QStringLiteral("(あと%1秒で自動的に閉じます)").arg(seconds);
}

// Message texts are written with CR LF line ends; a label shows plain LF.
inline QString withLineFeeds(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace svk
