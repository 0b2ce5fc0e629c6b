// The face picture widget (see FaceImage.h).
#include "mainwindow/FaceImage.h"

#include <QImageReader>
#include <QPainter>

namespace svk {

FaceImage::FaceImage(const QString& resource, QWidget* parent)
    : QWidget(parent), resource_(resource) {
    // Clicks pass through the picture to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool FaceImage::isValidPicture() const {
    // Only asks whether the resource can be read as SVG; nothing is rendered.
    QImageReader reader(resource_, "svg");
    return reader.canRead();
}

void FaceImage::paintEvent(QPaintEvent*) {
    // The target is in device pixels: a 100x80 widget at ratio 2 gives 200x160, and an empty
    // widget paints nothing.
    const qreal ratio = devicePixelRatioF();
    QSizeF target = QSizeF(size()) * ratio;
    if (target.isEmpty()) return;
    QImageReader reader(resource_, "svg");
    QSizeF pic = reader.size();
    if (pic.isEmpty()) pic = QSizeF(1, 1);
    // A drawing of unknown size counts as 1x1, i.e. a square; a 100x50 drawing scaled into 200x160
    // becomes 200x100.
    pic.scale(target, Qt::KeepAspectRatio);
    const QSize pixels = pic.toSize();
    // The drawing is rendered again only when the wanted pixel size changes; otherwise the cached
    // image is painted.
    if (image_.size() != pixels) {
        reader.setScaledSize(pixels);
        image_ = reader.read(); // a null image when the drawing cannot be read
        image_.setDevicePixelRatio(ratio);
    }
    if (image_.isNull()) return;
    // The image is centred in logical coordinates, its pixel size divided back by the ratio.
    const QSizeF shown = QSizeF(image_.size()) / ratio;
    QPainter p(this);
    p.drawImage(QPointF((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0),
                image_);
}

} // namespace svk
