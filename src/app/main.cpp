// The player's entry: builds the windows in their order and runs the event loop.
#include "DorPlayer.h"
#include "SvkCm.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Saruvok"));
    TWavOut w;
    Tf_svk_cm cm;
    w.onShowCommentsChanged = [&](bool on) {
        if (on) {
            const QRect f = w.frameGeometry();
            cm.showTLHW(f.top() + f.height(), f.left(), roundHalfEven(f.height() / 2.0), f.width());
        } else {
            cm.hide();
        }
    };
    w.show();
    return app.exec();
}
