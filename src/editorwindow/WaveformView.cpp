// Drawing the waveform and the element rows, and the mouse on them.
#include "editorwindow/WaveformView.h"

#include "model/Cp932.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace svk::editor {

namespace {
constexpr int kRowHeight = 24;
constexpr int kRows = 5;      // sentence, clause, phrase, collocation, word
constexpr double kGrab = 5.0; // pixels within which a boundary is taken
constexpr double kMinSpan = 0.001;

int32_t levelOfRow(int row) {
    return kTypeSentence - row;
}

const char* rowName(int32_t level) {
    switch (level) {
    case kTypeSentence:
        return "文";
    case kTypeClause:
        return "節";
    case kTypePhrase:
        return "句";
    case kTypeCollocation:
        return "連語";
    default:
        return "単語";
    }
}

// The first element of a level that ends after `seconds` (rows are in time order).
size_t firstEndingAfter(const ElementRows& rows, double seconds) {
    return static_cast<size_t>(
        std::partition_point(rows.begin(), rows.end(),
                             [seconds](const Element& e) { return e.Ed <= seconds; }) -
        rows.begin());
}
} // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setMinimumHeight(kRows * kRowHeight + 80);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaveformView::setDocument(const EditDocument* doc, const PeakPyramid* peaks,
                               uint32_t framesPerSecond) {
    doc_ = doc;
    peaks_ = peaks;
    rate_ = std::max<uint32_t>(framesPerSecond, 1);
    index_ = -1;
    boundary_ = {};
    dragging_ = {};
    showAll();
}

void WaveformView::setPeaks(const PeakPyramid* peaks) {
    peaks_ = peaks;
    update(0, 0, width(), waveHeight());
}

void WaveformView::setVisible(double start, double span) {
    const double total = doc_ ? std::max(doc_->seconds(), kMinSpan) : 1.0;
    span_ = std::clamp(span, kMinSpan, total);
    start_ = std::clamp(start, 0.0, std::max(0.0, total - span_));
    update();
}

void WaveformView::zoomBy(double factor, double around) {
    const double span =
        std::clamp(span_ * factor, kMinSpan, doc_ ? std::max(doc_->seconds(), kMinSpan) : 1.0);
    setVisible(around - (around - start_) * span / span_, span);
}

void WaveformView::showAll() {
    setVisible(0.0, doc_ ? doc_->seconds() : 1.0);
}

void WaveformView::select(int32_t level, int32_t index, BoundaryRef boundary) {
    level_ = level;
    index_ = index;
    boundary_ = boundary;
    update();
}

void WaveformView::setCursor(double seconds) {
    if (seconds == cursor_) return;
    update(cursorStrip(cursor_));
    cursor_ = seconds;
    update(cursorStrip(cursor_));
}

double WaveformView::xOf(double seconds) const {
    return (seconds - start_) / span_ * width();
}
double WaveformView::secondsAt(double x) const {
    return start_ + x / std::max(width(), 1) * span_;
}
int WaveformView::waveHeight() const {
    return std::max(height() - kRows * kRowHeight, 20);
}
int WaveformView::rowTop(int row) const {
    return waveHeight() + row * kRowHeight;
}
QRect WaveformView::rowRect(int32_t level) const {
    return QRect(0, rowTop(kTypeSentence - level), width(), kRowHeight);
}

int32_t WaveformView::levelAtY(int y) const {
    if (y < waveHeight()) return kTypeWord;
    return levelOfRow(std::clamp((y - waveHeight()) / kRowHeight, 0, kRows - 1));
}

double WaveformView::boundaryTime(BoundaryRef b) const {
    const Element& w = doc_->rows(kTypeWord)[size_t(b.word)];
    return b.end ? w.Ed : w.St;
}

BoundaryRef WaveformView::boundaryNear(int32_t level, double x) const {
    const ElementRows& rows = doc_->rows(level);
    const size_t i = firstEndingAfter(rows, secondsAt(x - kGrab));
    BoundaryRef best;
    double bestDistance = kGrab + 1;
    for (size_t k = i; k < rows.size() && k < i + 3; ++k) {
        const int32_t n = static_cast<int32_t>(k);
        const double ds = std::abs(xOf(rows[k].St) - x), de = std::abs(xOf(rows[k].Ed) - x);
        if (ds < bestDistance) bestDistance = ds, best = {doc_->firstWord(level, n), false};
        if (de < bestDistance) bestDistance = de, best = {doc_->lastWord(level, n), true};
    }
    return bestDistance <= kGrab ? best : BoundaryRef{};
}

QRect WaveformView::cursorStrip(double seconds) const {
    if (seconds < 0 || span_ <= 0) return {};
    const int x = int(std::floor(xOf(seconds)));
    return QRect(x - 1, 0, 3, height()) & rect();
}

const QStaticText& WaveformView::labelText(const std::string& cp932, int width) {
    // Bounded: a pan across an hour would otherwise keep every text laid out.
    if (labels_.size() > 4096) labels_.clear();
    auto [it, fresh] = labels_.try_emplace(cp932);
    Label& l = it->second;
    const QFontMetrics fm(font());
    if (fresh) {
        l.text = QString::fromStdString(cp932ToUtf8(cp932));
        l.advance = fm.horizontalAdvance(l.text);
        l.cutTo = -2;
        l.shown.setTextFormat(Qt::PlainText);
        l.shown.setPerformanceHint(QStaticText::AggressiveCaching);
    }
    const int cutTo = l.advance <= width ? -1 : width;
    if (l.cutTo != cutTo) {
        l.cutTo = cutTo;
        l.shown.setText(cutTo < 0 ? l.text : fm.elidedText(l.text, Qt::ElideRight, width));
        l.shown.prepare(QTransform(), font());
    }
    return l.shown;
}

void WaveformView::changeEvent(QEvent* ev) {
    if (ev->type() == QEvent::FontChange) {
        labels_.clear();
        for (QStaticText& t : rowNames_)
            t = QStaticText();
    }
    QWidget::changeEvent(ev);
}

void WaveformView::paintEvent(QPaintEvent* ev) {
    QPainter p(this);
    // Only what lies in the dirty strip is worked out: a moving cursor asks
    // for a few pixels, not for the whole view.
    const QRect dirty = ev->rect();
    p.fillRect(dirty, QColor(250, 250, 247));
    if (!doc_) return;
    const int w = width(), wh = waveHeight();
    // A column's stroke may land a pixel beside it, so a strip takes the
    // columns either side of it too.
    const int left = std::max(dirty.left() - 1, 0), right = std::min(dirty.right() + 2, w);
    const double from = secondsAt(left - 1), to = secondsAt(right + 1);

    // The selected element, shaded across the waveform.
    if (index_ >= 0 && index_ < doc_->count(level_) && dirty.top() < wh) {
        const Element& e = doc_->rows(level_)[size_t(index_)];
        p.fillRect(QRectF(xOf(e.St), 0, xOf(e.Ed) - xOf(e.St), wh), QColor(255, 240, 190));
    }

    // The waveform: one vertical stroke per column from its smallest to its largest sample.
    if (dirty.top() >= wh) {
    } else if (paintWave && paintWave(p, QRect(0, 0, w, wh))) {
    } else if (peaks_ && peaks_->frames() > 0) {
        const double fpp = span_ * rate_ / std::max(w, 1);
        const auto cols = peaks_->columns(start_ * rate_, fpp, left, right);
        const double mid = wh / 2.0, scale = (wh / 2.0 - 2) / 32768.0;
        // One call for all the strokes: a call per stroke costs more than the stroke.
        std::vector<QLineF> strokes;
        strokes.reserve(cols.size());
        for (int x = left; x < right; ++x) {
            const Peak c = cols[size_t(x - left)];
            if (c.lo > c.hi) continue;
            strokes.emplace_back(x + 0.5, mid - c.hi * scale, x + 0.5, mid - c.lo * scale);
        }
        p.setPen(QColor(40, 90, 160));
        p.drawLines(strokes.data(), int(strokes.size()));
    } else if (!peaks_) {
        p.setPen(QColor(110, 110, 110));
        p.drawText(QRect(0, 0, w, wh), Qt::AlignCenter, QStringLiteral("波形を読み込んでいます…"));
    }
    p.setPen(QColor(200, 200, 200));
    p.drawLine(0, wh, w, wh);

    if (dirty.bottom() >= wh) paintRows(p, from, to);

    // The selected boundary, the one being dragged, the playback cursor.
    auto vline = [&](double seconds, const QColor& c, int width) {
        p.setPen(QPen(c, width));
        p.drawLine(QPointF(xOf(seconds), 0), QPointF(xOf(seconds), height()));
    };
    if (boundary_.valid() && boundary_.word < doc_->count(kTypeWord))
        vline(boundaryTime(boundary_), QColor(220, 120, 0), 1);
    if (dragging_.valid()) vline(dragSeconds_, QColor(220, 30, 30), 2);
    if (cursor_ >= 0) vline(cursor_, QColor(20, 160, 60), 1);

    if (paintOver) paintOver(p);

    if (dirty.top() < 18) {
        p.setPen(QColor(110, 110, 110));
        p.drawText(QRect(4, 2, w - 8, 16), Qt::AlignLeft,
                   QStringLiteral("%1 s").arg(start_, 0, 'f', 3));
        p.drawText(QRect(4, 2, w - 8, 16), Qt::AlignRight,
                   QStringLiteral("%1 s").arg(start_ + span_, 0, 'f', 3));
    }
}

void WaveformView::paintRows(QPainter& p, double from, double to) {
    // The rows: marks at every boundary, the English text between them, for
    // the elements between `from` and `to` seconds.
    const int w = width();
    const QFontMetrics fm(font());
    const double textDown = (kRowHeight - fm.height()) / 2.0;
    for (int row = 0; row < kRows; ++row) {
        const int32_t level = levelOfRow(row);
        const int top = rowTop(row);
        p.fillRect(0, top, w, kRowHeight, row % 2 ? QColor(243, 243, 238) : QColor(236, 236, 230));
        const ElementRows& rows = doc_->rows(level);
        // At a wide zoom many marks fall on one pixel: each pixel is drawn
        // once, and all of a row's marks in one call.
        std::vector<QLineF> marks;
        std::vector<size_t> labelled;
        int lastMark = -1;
        auto mark = [&](double x) {
            if (int(x) == lastMark) return;
            lastMark = int(x);
            marks.emplace_back(x, top + 2, x, top + kRowHeight - 2);
        };
        for (size_t k = firstEndingAfter(rows, from); k < rows.size(); ++k) {
            const Element& e = rows[k];
            if (e.St > to) break;
            const double x0 = xOf(e.St), x1 = xOf(e.Ed);
            if (level == level_ && int32_t(k) == index_)
                p.fillRect(QRectF(x0, top, x1 - x0, kRowHeight), QColor(255, 225, 140));
            mark(x0);
            mark(x1);
            if (x1 - x0 > 12) labelled.push_back(k);
        }
        p.setPen(QColor(90, 90, 90));
        p.drawLines(marks.data(), int(marks.size()));
        p.setPen(Qt::black);
        for (size_t k : labelled) {
            const Element& e = rows[k];
            const double x0 = xOf(e.St), x1 = xOf(e.Ed);
            p.drawStaticText(QPointF(x0 + 3, top + textDown), labelText(e.Eng, int(x1 - x0 - 6)));
        }
        // The row's name on a patch of its own, over the texts running under it.
        p.fillRect(w - 40, top + 1, 40, kRowHeight - 2, QColor(225, 225, 218));
        p.setPen(QColor(110, 110, 110));
        QStaticText& name = rowNames_[row];
        if (name.text().isEmpty()) {
            name.setText(QString::fromUtf8(rowName(level)));
            name.prepare(QTransform(), font());
        }
        // Centred on its own height: the Japanese comes from a fallback font
        // whose line is taller than the widget font's.
        const QSizeF size = name.size();
        p.drawStaticText(QPointF(w - 4 - size.width(), top + (kRowHeight - size.height()) / 2),
                         name);
    }
}

void WaveformView::mousePressEvent(QMouseEvent* ev) {
    if (!doc_ || ev->button() != Qt::LeftButton) return;
    const double x = ev->position().x();
    const int32_t level = levelAtY(int(ev->position().y()));
    const BoundaryRef near = boundaryNear(level, x);
    const ElementRows& rows = doc_->rows(level);
    const double t = secondsAt(x);
    const size_t k = firstEndingAfter(rows, t);
    level_ = level;
    index_ = k < rows.size() && rows[k].St <= t ? int32_t(k) : -1;
    if (near.valid()) {
        boundary_ = near;
        dragging_ = near;
        dragSeconds_ = boundaryTime(near);
    } else if (index_ >= 0) {
        // The boundary of the selected element nearer the click.
        const Element& e = rows[size_t(index_)];
        boundary_ = t - e.St < e.Ed - t ? BoundaryRef{doc_->firstWord(level, index_), false}
                                        : BoundaryRef{doc_->lastWord(level, index_), true};
    }
    update();
    if (onSelectionChanged) onSelectionChanged();
}

void WaveformView::mouseMoveEvent(QMouseEvent* ev) {
    if (!dragging_.valid()) return;
    // Only the dragged line moves until the drop: its old and new strips,
    // widened for its two-pixel pen, are all that is repainted.
    update(cursorStrip(dragSeconds_).adjusted(-1, 0, 1, 0));
    dragSeconds_ = std::clamp(secondsAt(ev->position().x()), 0.0, doc_->seconds());
    update(cursorStrip(dragSeconds_).adjusted(-1, 0, 1, 0));
}

void WaveformView::mouseReleaseEvent(QMouseEvent* ev) {
    if (!dragging_.valid() || ev->button() != Qt::LeftButton) return;
    const BoundaryRef b = dragging_;
    dragging_ = {};
    const bool moved = std::abs(xOf(dragSeconds_) - xOf(boundaryTime(b))) >= 1.0;
    update();
    if (moved && onBoundaryDropped) onBoundaryDropped(b, dragSeconds_);
}

void WaveformView::wheelEvent(QWheelEvent* ev) {
    const double steps = ev->angleDelta().y() / 120.0;
    if (ev->modifiers() & Qt::ControlModifier)
        zoomBy(std::pow(0.8, steps), secondsAt(ev->position().x()));
    else
        setVisible(start_ - steps * span_ * 0.1, span_);
    ev->accept();
}

} // namespace svk::editor
