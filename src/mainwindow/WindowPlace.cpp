// Where a companion window goes (see WindowPlace.h).
#include "mainwindow/WindowPlace.h"

#include <QStringList>

#include <algorithm>

namespace svk {

// The frame shrinks before it is clamped, so the clamp's upper bound is never below its lower
// bound. For example, with a screen of left 0 and width 1920 and a frame 800 wide at left 1500,
// the upper bound is 1919 + 1 - 800 = 1120, so the frame moves to 1120. An empty screen returns
// the frame unchanged.
QRect withinScreen(QRect frame, const QRect& screen) {
    if (screen.isEmpty()) return frame;
    frame.setWidth(std::min(frame.width(), screen.width()));
    frame.setHeight(std::min(frame.height(), screen.height()));
    // QRect::right() is left + width - 1, hence the + 1 when the last allowed left edge is worked
    // out.
    frame.moveLeft(std::clamp(frame.left(), screen.left(), screen.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), screen.top(), screen.bottom() + 1 - frame.height()));
    return frame;
}

QRect placeCompanion(const QRect& mainFrame, const QRect& screen, QSize size, WindowPlace place) {
    const int gap = 4;
    // The start size is capped at the screen's size; with an empty screen the size is kept as
    // given.
    QRect r(QPoint(0, 0), size.boundedTo(screen.isEmpty() ? size : screen.size()));
    if (place == WindowPlace::Under) {
        // When docked under, the companion is at least as wide as the main window but never wider
        // than the screen.
        r.setWidth(std::min(std::max(r.width(), mainFrame.width()), screen.width()));
        const int below = screen.bottom() + 1 - (mainFrame.bottom() + 1 + gap);
        // The height is cut to the room below only when that room is at least 200 px. With less
        // room, it keeps its height and withinScreen pushes it up over the main window.
        if (below >= 200) r.setHeight(std::min(r.height(), below));
        r.moveTopLeft(QPoint(mainFrame.left(), mainFrame.bottom() + 1 + gap));
        return withinScreen(r, screen);
    }
    const int rightRoom = screen.right() + 1 - (mainFrame.right() + 1 + gap);
    const int leftRoom = mainFrame.left() - gap - screen.left();
    // Right wins when the whole width fits there, or when it has at least as much room as the left
    // and at least 320 px. For example, rightRoom 400, leftRoom 300 and width 600 put it on the
    // right, narrowed to 400.
    if (rightRoom >= r.width() || (rightRoom >= leftRoom && rightRoom >= 320)) {
        r.setWidth(std::min(r.width(), rightRoom));
        r.moveTopLeft(QPoint(mainFrame.right() + 1 + gap, mainFrame.top()));
    } else if (leftRoom >= 320) {
        r.setWidth(std::min(r.width(), leftRoom));
        r.moveTopLeft(QPoint(mainFrame.left() - gap - r.width(), mainFrame.top()));
    } else {
        // No room beside it: against the screen's right edge, over as little
        // of the main window as can be.
        r.moveTopLeft(QPoint(screen.right() + 1 - r.width(), mainFrame.top()));
    }
    return withinScreen(r, screen);
}

QString placeToText(WindowPlace place, const QRect& frame) {
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(place == WindowPlace::Under ? QStringLiteral("under") : QStringLiteral("beside"))
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

// Any first field other than "under" gives Beside. A frame is kept only for exactly five fields
// whose four numbers all parse, with positive width and height.
void placeFromText(const QString& text, WindowPlace& place, QRect& frame) {
    const QStringList parts = text.split(QLatin1Char(','));
    place = !parts.isEmpty() && parts[0] == QStringLiteral("under") ? WindowPlace::Under
                                                                    : WindowPlace::Beside;
    frame = {};
    if (parts.size() != 5) return;
    bool ok[4];
    const int x = parts[1].toInt(&ok[0]), y = parts[2].toInt(&ok[1]), w = parts[3].toInt(&ok[2]),
              h = parts[4].toInt(&ok[3]);
    if (ok[0] && ok[1] && ok[2] && ok[3] && w > 0 && h > 0) frame = QRect(x, y, w, h);
}

} // namespace svk
