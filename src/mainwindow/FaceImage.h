// A picture of the face box (the ear or the mouth): an SVG drawing scaled
// to the widget keeping its proportions, centred. The drawing is rendered by
// Qt's SVG image-format plugin when the picture is first painted, so the
// SVG library is not among what the program loads before its window is up.
#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

namespace svk {

class FaceImage : public QWidget {
public:
    FaceImage(const QString& resource, QWidget* parent);
    bool isValidPicture() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString resource_;
    QImage image_; // rendered for the widget's current size
};

} // namespace svk
