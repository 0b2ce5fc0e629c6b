// The focus ring: an outline child of the client area, laid over the focused
// button and moved with it.
#include "mainwindow/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPushButton>

FocusRing::FocusRing(QWidget* area) : QWidget(area) {
    setObjectName("focusRing");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusRing::follow(QWidget* now) {
    if (target_) target_->removeEventFilter(this);
    target_ = nullptr;
    // Push buttons take the focus from Tab only, so the ring marks the
    // keyboard's place; a check box a click focused gets none.
    auto* button = qobject_cast<QPushButton*>(now);
    if (!button || !parentWidget()->isAncestorOf(button)) {
        hide();
        return;
    }
    target_ = button;
    target_->installEventFilter(this);
    place();
}

void FocusRing::place() {
    if (!target_ || !target_->isVisible()) {
        hide();
        return;
    }
    const QPoint at = target_->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(QRect(at, target_->size()).adjusted(-kWidth, -kWidth, kWidth, kWidth));
    show();
    raise();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* e) {
    if (watched == target_) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPen pen(QColor(0, 84, 200), kWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    const int half = kWidth / 2;
    p.drawRect(rect().adjusted(half, half, -half - 1, -half - 1));
}
