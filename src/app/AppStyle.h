// The program's style: the platform's own, except for the menu bar's
// overflow chevron, which is drawn here. Every menu bar asks for that icon
// when it is built; the stock one is an image file, and the first image
// read makes Qt load every image-format plugin, which the start-up leaves to
// a worker instead of waiting for it while the window is built.
#pragma once
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>

namespace svk {

class AppStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (icon == SP_ToolBarHorizontalExtensionButton) return chevron();
        return QProxyStyle::standardIcon(icon, option, widget);
    }

private:
    // ">>" in the text colour, 16 x 16.
    QIcon chevron() const {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(standardPalette().color(QPalette::WindowText), 1.5));
        for (const qreal x : {4.0, 9.0}) {
            const QPointF arm[] = {{x, 4.0}, {x + 3.5, 8.0}, {x, 12.0}};
            p.drawPolyline(arm, 3);
        }
        p.end();
        return QIcon(pm);
    }
};

} // namespace svk
