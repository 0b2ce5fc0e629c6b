// The face picture widget (see FaceImage.h).
#include "FaceImage.h"

#include <QPainter>

namespace svk {

FaceImage::FaceImage(const QString& resource, QWidget* parent)
    : QWidget(parent), renderer_(resource) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FaceImage::paintEvent(QPaintEvent*) {
    if (!renderer_.isValid()) return;
    QSizeF pic = renderer_.defaultSize();
    if (pic.isEmpty()) pic = QSizeF(1, 1);
    pic.scale(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - pic.width()) / 2.0, (height() - pic.height()) / 2.0, pic.width(),
                        pic.height());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    renderer_.render(&p, target);
}

} // namespace svk
