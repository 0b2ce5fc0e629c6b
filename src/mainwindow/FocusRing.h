// A frame drawn around the button that has the keyboard focus, thick and in a
// strong colour: the style's own focus line is a faint dotted pixel, and the
// learner who tabs to a button must see at once which one Enter presses.
#pragma once
#include <QPointer>
#include <QWidget>

class FocusRing : public QWidget {
public:
    // Follows the focus among the buttons inside `area` (the window's client).
    explicit FocusRing(QWidget* area);
    // The button the ring surrounds (null when hidden).
    QWidget* target() const { return target_; }

    static constexpr int kWidth = 3;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void follow(QWidget* now);
    void place();

    QPointer<QWidget> target_;
};
