// The annotation window: a resizable tool window holding one scrolling memo.
#include "mainwindow/AnnotationWindow.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

Tf_svk_cm::Tf_svk_cm(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName("f_svk_cm");
    setWindowTitle(QStringLiteral("注釈"));
    mmCm = new QPlainTextEdit(this);
    mmCm->setObjectName("mmCm");
    mmCm->setReadOnly(true);
    mmCm->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(mmCm);
    resize(339, 132);
}

void Tf_svk_cm::writeSvkCm(const QString& cm) {
    mmCm->setPlainText(cm);
}

void Tf_svk_cm::showTLHW(int tp, int lf, int ht, int wd) {
    // The outer size includes the frame, which is known once the window is shown.
    show();
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const int extraH = frame.height() - client.height();
    const int extraW = frame.width() - client.width();
    resize(qMax(1, wd - extraW), qMax(1, ht - extraH));
    move(lf, tp);
}

QRect Tf_svk_cm::placeFor(const QRect& main, const QRect& screen) {
    constexpr int kShortest = 80; // a few lines of the note and the frame
    // Half the main window's height, a half to the even neighbour.
    const int wanted = static_cast<int>(std::nearbyint(main.height() / 2.0));
    const int below = screen.bottom() - main.bottom();
    if (below >= kShortest || screen.isEmpty())
        return {main.left(), main.bottom() + 1, main.width(),
                screen.isEmpty() ? wanted : qMin(wanted, below)};
    const int above = main.top() - screen.top();
    const int height = qMax(1, qMin(wanted, above));
    return {main.left(), main.top() - height, main.width(), height};
}
