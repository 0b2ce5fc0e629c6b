// The spectrogram drawn in the waveform's place: the core's tiles for the
// zoom shown, computed on a worker thread of its own and drawn as they
// arrive (a coarser tile stands in meanwhile), dark for quiet and bright for
// loud, low frequencies at the bottom, with a frequency scale at the left.
#pragma once
#include "editor/LessonFiles.h"
#include "editor/Spectrogram.h"

#include <QObject>
#include <QRgb>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QPainter;
class QRect;
class QThreadPool;
class QWidget;

namespace svk::editor {

class WaveformView;

class SpectrogramView : public QObject {
public:
    // `target` is updated whenever tiles arrive.
    explicit SpectrogramView(QWidget* target);
    ~SpectrogramView() override;

    // The recording to analyse (16-bit PCM; null or another format: nothing
    // is drawn but a note). Tiles of the previous one are dropped.
    void setLesson(std::shared_ptr<const OpenedLesson> lesson);
    const std::shared_ptr<const OpenedLesson>& lesson() const { return lesson_; }

    // Fills `area` with the stretch from `start` seconds, `span` seconds wide.
    void paint(QPainter& p, const QRect& area, double start, double span);

    // Why no tile could be made (English), empty while all is well.
    const QString& failure() const { return failure_; }

    // Whether it stands in the waveform's place (see attachSpectrogram).
    void setShown(bool shown);
    bool isShown() const { return shown_; }

private:
    void request(int level, int64_t index);

    QWidget* target_;
    QThreadPool* pool_;
    std::shared_ptr<const OpenedLesson> lesson_;
    SpectrogramSource source_;
    SpectrogramCache cache_;
    uint64_t generation_ = 0; // tiles of an older lesson are dropped on arrival
    QString failure_;
    QVector<QRgb> colours_;
    bool shown_ = false;
};

// A spectrogram for `view`, drawn in its waveform's place while shown, over
// the recording `lesson` gives at each paint (so a lesson opened or saved
// anew is picked up without being told).
SpectrogramView* attachSpectrogram(WaveformView* view,
                                   std::function<std::shared_ptr<const OpenedLesson>()> lesson);

} // namespace svk::editor
