// Where a companion window goes on screen: beside the main window (right of
// it, else left of it) or docked under it, always within the screen's
// available area, so it never sits over the drill when there is room.
// Qt Core only.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

namespace svk {

enum class WindowPlace { Beside, Under };

// mainFrame: the main window's frame; screen: the available area; size: the
// companion's frame size (shrunk to fit the screen). The companion's frame.
QRect placeCompanion(const QRect& mainFrame, const QRect& screen, QSize size, WindowPlace place);

// A frame moved into the screen's available area (shrunk when larger).
QRect withinScreen(QRect frame, const QRect& screen);

// "beside" / "under" and a frame "x,y,w,h"; unreadable text gives Beside
// and an empty rectangle.
QString placeToText(WindowPlace place, const QRect& frame);
void placeFromText(const QString& text, WindowPlace& place, QRect& frame);

} // namespace svk
