// The editor's view of the recording: the waveform drawn from the min/max
// pyramid, and under it one row per level (sentence down to word) with the
// elements' boundaries as marks and their texts between them. Click selects
// an element and its nearest boundary; a boundary near the mouse is dragged;
// the wheel scrolls, with Ctrl it zooms around the mouse from the whole
// recording down to a millisecond across the view. What the learner changes
// goes out through the callbacks; the view itself changes nothing.
#pragma once
#include "editor/EditDocument.h"
#include "editor/PeakPyramid.h"

#include <QStaticText>
#include <QWidget>

#include <functional>
#include <string>
#include <unordered_map>

namespace svk::editor {

// A word boundary: which word and which end.
struct BoundaryRef {
    int32_t word = -1;
    bool end = false;
    bool valid() const { return word >= 0; }
};

class WaveformView : public QWidget {
public:
    explicit WaveformView(QWidget* parent = nullptr);

    // The document and pyramid outlive the view or are reset before they go.
    // Without a pyramid the rows are shown and the waveform is awaited.
    void setDocument(const EditDocument* doc, const PeakPyramid* peaks, uint32_t framesPerSecond);
    void setPeaks(const PeakPyramid* peaks);
    bool hasPeaks() const { return peaks_ != nullptr; }
    const EditDocument* document() const { return doc_; }

    // The visible stretch: from `start` seconds, `span` seconds wide.
    void setVisible(double start, double span);
    double visibleStart() const { return start_; }
    double visibleSpan() const { return span_; }
    void zoomBy(double factor, double aroundSeconds);
    void showAll();

    int32_t selectedLevel() const { return level_; }
    int32_t selectedIndex() const { return index_; }
    BoundaryRef selectedBoundary() const { return boundary_; }
    void select(int32_t level, int32_t index, BoundaryRef boundary);
    // The playback cursor in seconds (negative: none). Moving it repaints
    // only the strips under its old and new places.
    void setCursor(double seconds);
    // The strip the cursor at `seconds` covers (empty off the view).
    QRect cursorStrip(double seconds) const;

    std::function<void()> onSelectionChanged;
    // A boundary dragged and released at `seconds`.
    std::function<void(BoundaryRef, double seconds)> onBoundaryDropped;
    // Draws in the waveform's place (the spectrogram) when set and it returns
    // true; the rows, the boundaries and the cursor still go over it.
    std::function<bool(QPainter&, const QRect& area)> paintWave;
    // Draws over everything else (a proposal to compare with the marks).
    std::function<void(QPainter&)> paintOver;

    // Where a time and a level's row are drawn, for what paintOver adds.
    double xOf(double seconds) const;
    QRect rowRect(int32_t level) const;

    QSize sizeHint() const override { return {900, 360}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    double secondsAt(double x) const;
    int waveHeight() const;
    // The row of a level (0 the sentences, 4 the words) and its level at a y.
    int rowTop(int row) const;
    int32_t levelAtY(int y) const;
    // The boundary within a few pixels of x on the row of `level`.
    BoundaryRef boundaryNear(int32_t level, double x) const;
    double boundaryTime(BoundaryRef b) const;
    void paintRows(QPainter& p, double from, double to);

    // An element's text as drawn: converted once, laid out once for each
    // width it is cut to (most texts fit and are never cut).
    struct Label {
        QString text;
        int advance = 0;
        int cutTo = 0; // the width `shown` was cut to; -1 for the whole text
        QStaticText shown;
    };
    const QStaticText& labelText(const std::string& cp932, int width);

    const EditDocument* doc_ = nullptr;
    const PeakPyramid* peaks_ = nullptr;
    uint32_t rate_ = 1;
    double start_ = 0.0, span_ = 1.0;
    int32_t level_ = kTypeWord, index_ = -1;
    BoundaryRef boundary_;
    BoundaryRef dragging_;
    double dragSeconds_ = 0.0;
    double cursor_ = -1.0;
    std::unordered_map<std::string, Label> labels_;
    QStaticText rowNames_[5];
};

} // namespace svk::editor
