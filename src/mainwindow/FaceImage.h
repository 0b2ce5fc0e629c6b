// A picture of the face box (the ear or the mouth): an SVG drawing scaled
// to the widget keeping its proportions, centred.
#pragma once
#include <QSvgRenderer>
#include <QWidget>

namespace svk {

class FaceImage : public QWidget {
public:
    FaceImage(const QString& resource, QWidget* parent);
    bool isValidPicture() const { return renderer_.isValid(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSvgRenderer renderer_;
};

} // namespace svk
