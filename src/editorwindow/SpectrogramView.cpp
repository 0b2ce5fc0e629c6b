// Drawing the spectrogram's tiles and asking the worker for missing ones.
#include "editorwindow/SpectrogramView.h"

#include "editorwindow/WaveformView.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace svk::editor {

namespace {
// How many coarser levels may stand in for a tile not made yet.
constexpr int kStandIns = 4;

// Black through violet and red to pale yellow: quiet stays dark, and
// loudness reads as brightness in greyscale print too.
QVector<QRgb> colourMap() {
    // Five stops evenly spaced from 0 to 1; each value between them is mixed linearly from its two
    // neighbours.
    const struct {
        double at;
        int r, g, b;
    } stops[] = {{0.0, 0, 0, 4},
                 {0.25, 60, 15, 110},
                 {0.5, 170, 45, 100},
                 {0.75, 245, 125, 20},
                 {1.0, 252, 250, 180}};
    QVector<QRgb> map(256);
    for (int v = 0; v < 256; ++v) {
        const double x = v / 255.0;
        size_t k = 0;
        // Finds the segment that holds x. k stops at 3, so x = 1 uses the last segment. For
        // example, v = 128 gives x ≈ 0.502 and k = 2, with t ≈ 0.008, close to (170, 45, 100).
        while (k + 2 < std::size(stops) && x > stops[k + 1].at)
            ++k;
        const auto &a = stops[k], &b = stops[k + 1];
        const double t = (x - a.at) / (b.at - a.at);
        auto mix = [t](int p, int q) { return int(std::lround(p + (q - p) * t)); };
        map[v] = qRgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
    }
    return map;
}
} // namespace

// The colour table is built once for each view and given to every painted image.
SpectrogramView::SpectrogramView(QWidget* target)
    : QObject(target), target_(target), pool_(new QThreadPool(this)), colours_(colourMap()) {
    // One worker: tiles come in the order asked, and the window's thread and
    // the sound keep the other core.
    pool_->setMaxThreadCount(1);
}

SpectrogramView::~SpectrogramView() {
    // clear drops queued jobs and waitForDone waits for the running one, so no tile job still runs
    // once the view's members are gone.
    pool_->clear();
    pool_->waitForDone();
}

void SpectrogramView::setLesson(std::shared_ptr<const OpenedLesson> lesson) {
    pool_->clear();
    // A new generation makes tiles from jobs started for the previous lesson be dropped when they
    // arrive.
    ++generation_;
    cache_.clear();
    failure_.clear();
    lesson_ = std::move(lesson);
    source_ = {};
    if (!lesson_) return;
    const tWAVEFORMATEX& f = lesson_->format;
    // A set failure_ stops all requests and makes paint show the message.
    if (f.wFormatTag != 1 || f.wBitsPerSample != 16 || f.nChannels == 0) {
        failure_ = QStringLiteral("the recording is not 16-bit PCM");
        return;
    }
    source_.samples = reinterpret_cast<const int16_t*>(lesson_->recording.data());
    source_.channels = f.nChannels;
    // Frames are counted as in the realigner: bytes over two bytes per sample times the channels.
    source_.frames = int64_t(lesson_->recording.size() / (2u * f.nChannels));
    source_.rate = f.nSamplesPerSec;
}

void SpectrogramView::setShown(bool shown) {
    shown_ = shown;
    target_->update();
}

void SpectrogramView::request(int level, int64_t index) {
    // Nothing is asked after a failure, or when the cache's claim for the tile is refused.
    if (!failure_.isEmpty() || !cache_.claim(level, index)) return;
    // The job holds the lesson, so its samples outlive a lesson swapped meanwhile.
    auto lesson = lesson_;
    const SpectrogramSource source = source_;
    const uint64_t generation = generation_;
    QPointer<SpectrogramView> self(this);
    // The task takes copies of the source and the generation; the view itself it reaches only
    // through the guarded pointer, back on the view's thread.
    pool_->start([self, lesson, source, level, index, generation] {
        std::string error;
        SpectrogramTile tile = computeTile(source, level, index, error);
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, error, tile = std::move(tile)]() mutable {
                // The guarded pointer is null once the view is destroyed; a changed generation
                // means the lesson was swapped after the job began.
                if (!self || generation != self->generation_) return;
                // An error becomes failure_, which stops further requests and turns the next paint
                // into the message.
                if (!error.empty()) self->failure_ = QString::fromStdString(error);
                self->cache_.insert(std::move(tile));
                self->target_->update();
            },
            Qt::QueuedConnection);
    });
}

void SpectrogramView::paint(QPainter& p, const QRect& area, double start, double span) {
    p.fillRect(area, QColor(colours_[0]));
    if (!failure_.isEmpty() || source_.frames <= 0 || area.width() <= 0) {
        p.setPen(QColor(230, 230, 230));
        p.drawText(area, Qt::AlignCenter,
                   QStringLiteral("スペクトログラムを表示できません。\n") + failure_);
        return;
    }
    const int w = area.width();
    const uint32_t rate = source_.rate;
    // Frames per pixel pick the level. For example, a 2 s span at 16000 Hz across 800 px gives 40.
    const double fpp = span * rate / w;
    const int level = spectrumLevelFor(rate, fpp);
    QImage image(w, kSpectrumRows, QImage::Format_Indexed8);
    image.setColorTable(colours_);
    image.fill(0);
    const int64_t tiles = tileCount(source_, level);
    for (int x = 0; x < w; ++x) {
        // The frame at the centre of pixel column x.
        const double frame = (start + (x + 0.5) / w * span) * rate;
        if (frame < 0 || frame >= double(source_.frames)) continue;
        const SpectrogramTile* tile = nullptr;
        int64_t column = 0;
        // Coarser levels, up to kStandIns above and capped at kMaxSpectrumLevel, fill in while the
        // wanted tile is missing; only the wanted level is requested.
        for (int l = level; l <= std::min(level + kStandIns, kMaxSpectrumLevel) && !tile; ++l) {
            column = std::llround(frame / double(columnStep(rate, l)));
            tile = cache_.find(l, column / kTileColumns);
            // Only tiles inside tileCount are requested.
            if (l == level && !tile && column / kTileColumns < tiles)
                request(level, column / kTileColumns);
        }
        if (!tile) continue;
        const int c = int(column % kTileColumns);
        for (int r = 0; r < kSpectrumRows; ++r)
            image.scanLine(kSpectrumRows - 1 - r)[x] = tile->at(c, r);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The image, kSpectrumRows high, is scaled to the area with smoothing.
    p.drawImage(area, image);
    p.restore();

    // The frequency scale.
    p.setPen(QColor(200, 200, 200));
    QFont small = p.font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
    p.setFont(small);
    for (double hz : {100.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
        // The list rises, so the first label above the top frequency ends it.
        if (hz > spectrumTopHz(rate)) break;
        // The scale is logarithmic between kSpectrumLowHz and the top frequency: a frequency
        // halfway between them in log terms lands at mid-height.
        const double y = area.bottom() - (std::log(hz / kSpectrumLowHz) /
                                          std::log(spectrumTopHz(rate) / kSpectrumLowHz)) *
                                             area.height();
        p.drawLine(QPointF(area.left(), y), QPointF(area.left() + 6, y));
        const QString label =
            hz >= 1000 ? QStringLiteral("%1 kHz").arg(hz / 1000) : QStringLiteral("%1 Hz").arg(hz);
        // Below the time shown at the top left, so the two never overlap.
        const double top = std::max(y - 8, area.top() + 18.0);
        p.drawText(QRectF(area.left() + 8, top, 80, 16), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
}

SpectrogramView* attachSpectrogram(WaveformView* view,
                                   std::function<std::shared_ptr<const OpenedLesson>()> lesson) {
    auto* spectrogram = new SpectrogramView(view);
    spectrogram->setObjectName("spectrogram");
    // Returns false while the spectrogram is hidden, true once it has drawn it.
    view->paintWave = [view, spectrogram, lesson = std::move(lesson)](QPainter& p,
                                                                      const QRect& area) {
        if (!spectrogram->isShown()) return false;
        std::shared_ptr<const OpenedLesson> now = lesson();
        // The lesson is compared by pointer at each paint; a new one resets the tiles through
        // setLesson.
        if (now != spectrogram->lesson()) spectrogram->setLesson(std::move(now));
        spectrogram->paint(p, area, view->visibleStart(), view->visibleSpan());
        // The selected element: the waveform shades it, here a bar along the top.
        const EditDocument* doc = view->document();
        const int32_t level = view->selectedLevel(), index = view->selectedIndex();
        if (doc && index >= 0 && index < doc->count(level)) {
            const Element& e = doc->rows(level)[size_t(index)];
            const double x0 = view->xOf(e.St), x1 = view->xOf(e.Ed);
            // A 5 px bar spanning the selected element's times.
            p.fillRect(QRectF(x0, area.top(), x1 - x0, 5), QColor(255, 200, 60));
        }
        return true;
    };
    return spectrogram;
}

} // namespace svk::editor
