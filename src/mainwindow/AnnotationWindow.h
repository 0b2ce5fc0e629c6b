// u_svk_cm: the annotation window "注釈" that shows the comment of a sentence.
#pragma once
#include <QRect>
#include <QString>
#include <QWidget>

class QPlainTextEdit;

class Tf_svk_cm : public QWidget {
public:
    explicit Tf_svk_cm(QWidget* parent = nullptr);

    // Replaces the shown text; the window's visibility does not change.
    void writeSvkCm(const QString& cm);
    // Height first, then width, top and left (outer measures, screen pixels);
    // then shows the window without making it modal.
    void showTLHW(int tp, int lf, int ht, int wd);

    // Where the window goes for a main window with outer frame `main` on a
    // screen whose free area is `screen`: right under it, as wide and half as
    // tall; shorter where the screen ends below; above the main window when
    // even a short one does not fit below. Never over the main window, whose
    // fold bar lies at its foot.
    static QRect placeFor(const QRect& main, const QRect& screen);

    QPlainTextEdit* mmCm = nullptr;
};
