// The comparison window (see TakeCompareWindow.h).
#include "mainwindow/TakeCompareWindow.h"

#include "mainwindow/ElementTitleText.h"
#include "mainwindow/PlotLayout.h"
#include "mainwindow/TakeCompareText.h"
#include "runtime/Module.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The comparison module's pocketsphinx 5prealpha leaks the list behind its
// segment iterator (a few bytes per window), and libsrt (which the module's
// audio libraries pull in) leaves an object of its loading-time initialiser
// unreachable once the module's worker has been joined; neither is ours to
// free. The leak checker reads this from the executable, not from the module.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    // Each line is one leak suppression of the form kind:pattern, matched against the library in
    // which the leaked allocation was made.
    return "leak:libpocketsphinx.so\nleak:libsphinxbase.so\nleak:libsrt-gnutls.so\n";
}
#endif

namespace svk {

using svk::takes::CompareInput;
using svk::takes::TakeComparison;

namespace {

// The module and its worker, for the whole run. Every use of the comparer
// is a task on that worker, so it is opened and used on that one thread.
runtime::Module& compareModule() {
    // A function-local static, built on the first call (C++ makes that first construction
    // thread-safe) and kept until the program ends.
    static runtime::Module module("saruvok-compare", kSvkCreateTakeComparerSymbol);
    return module;
}

// The one comparer, made at the first task (on the worker only); never
// deleted: the module stays loaded for the run. Null with the loader's
// reason in `error` while the module cannot be opened (tried again next time).
svk::takes::TakeComparer* openComparer(runtime::LoadError& error) {
    // Touched only from tasks run on the module's worker, as the comment above says. A failed open
    // leaves it null, so the next task tries again.
    static svk::takes::TakeComparer* comparer = nullptr;
    if (!comparer) {
        if (auto create = compareModule().factoryAs<SvkCreateTakeComparer>(error))
            comparer = create();
    }
    return comparer;
}

// Carries a worker's result back to the window on the UI thread; made on
// the UI thread, deleted there after the delivery.
class Courier : public QObject {
public:
    // A QPointer turns null when the window is destroyed, so a result that arrives for a closed
    // window is dropped.
    QPointer<TakeCompareWindow> window;
};

// The model's and the take's colours, shared by the curves, the legend and the trend line.
const QColor kModelColour(0x2f, 0x6d, 0xb5);
const QColor kTakeColour(0xe0, 0x7a, 0x1f);

} // namespace

// Each folder is turned into the local 8-bit file-name encoding with QFile::encodeName before the
// module gets the list.
void setTakeCompareModuleFolders(QStringList folders) {
    std::vector<std::string> where;
    for (const QString& folder : std::as_const(folders))
        where.push_back(QFile::encodeName(folder).toStdString());
    compareModule().setFolders(std::move(where));
}

void warmUpTakeComparison() {
    // The warm-up runs on the worker and reports only to stderr. An empty reason from warmUp means
    // the comparer is ready.
    compareModule().worker().post([] {
        runtime::LoadError error;
        svk::takes::TakeComparer* c = openComparer(error);
        const std::string why =
            c ? c->warmUp() : compareModule().openFailureText("the comparison module", error);
        if (!why.empty())
            std::fprintf(stderr, "saruvok: the take comparison is not ready: %s\n", why.c_str());
    });
}

void prepareTakeComparison(CompareInput input) {
    // The take is emptied before the input moves into the task, so prepare is handed the input
    // without it.
    input.take.clear();
    compareModule().worker().post([input = std::move(input)] {
        runtime::LoadError error;
        if (svk::takes::TakeComparer* c = openComparer(error)) c->prepare(input);
    });
}

// The curves: the model's and the warped take's waveforms in lanes of their
// own, both pitch curves in a third, the model's words over all three.
class TakeComparePlot : public QWidget {
public:
    explicit TakeComparePlot(QWidget* parent) : QWidget(parent) {
        setMinimumSize(420, 260);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Without auto-fill the palette's white Window colour would not be painted behind the
        // lanes.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }
    void setData(const TakeComparison* result, const std::vector<svk::takes::ModelWord>* words) {
        m_result = result;
        m_words = words;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QFontMetrics fm(font());
        // The left margin holds the lane names. The top margin holds two rows of word labels, and
        // the bottom margin holds the time axis labels.
        const int left = 84, right = 14, top = 2 * fm.height() + 12, bottom = fm.height() + 10;
        const QRect area(left, top, std::max(10, width() - left - right), std::max(30, height() - top - bottom));
        const int laneGap = 8;
        // The pitch lane gets the most room: its shape is what is compared.
        const int laneH = (area.height() - 2 * laneGap) * 2 / 7;
        // For example, a 300 px area gives two lanes of (300 − 16) × 2 / 7 = 81 px each, and the
        // pitch lane gets 284 − 162 = 122 px.
        const int pitchH = area.height() - 2 * laneGap - 2 * laneH;
        const QRect lanes[3] = {
            QRect(area.left(), area.top(), area.width(), laneH),
            QRect(area.left(), area.top() + laneH + laneGap, area.width(), laneH),
            QRect(area.left(), area.top() + 2 * (laneH + laneGap), area.width(), pitchH)};
        const QString names[2] = {QStringLiteral("お手本"), QStringLiteral("録音")};
        for (int i = 0; i < 3; ++i)
            p.fillRect(lanes[i], QColor(0xf6, 0xf7, 0xf9));
        p.setPen(QColor(0x44, 0x44, 0x44));
        for (int i = 0; i < 2; ++i)
            p.drawText(QRect(0, lanes[i].top(), left - 8, lanes[i].height()), Qt::AlignRight | Qt::AlignVCenter,
                       names[i]);
        const QRectF pitchName(0, lanes[2].top(), left - 8, fm.height() + 2);
        p.drawText(pitchName, Qt::AlignRight | Qt::AlignTop, QStringLiteral("高さ"));
        // Until there is a result with model frames, only the empty lanes and their names are
        // drawn.
        if (!m_result || m_result->modelLow.empty()) return;
        const TakeComparison& r = *m_result;
        const int frames = static_cast<int>(r.modelLow.size());
        // The time span comes from the model's frame count, and xOf maps 0 to `seconds` linearly
        // across the area.
        const double seconds = frames * r.frameSeconds;
        auto xOf = [&](double t) { return area.left() + t / seconds * area.width(); };

        // Waveforms: per pixel column the lowest and highest sample of its frames.
        auto wave = [&](const std::vector<float>& low, const std::vector<float>& high, const QRect& lane,
                        const QColor& colour) {
            if (low.empty()) return;
            p.setPen(QPen(colour, 1));
            const double mid = lane.center().y(), half = lane.height() / 2.0 - 2;
            for (int x = 0; x < area.width(); ++x) {
                // Column x covers frames [a, b), and b is at least a + 1, so each column has a
                // frame. With 200 frames over 400 px, columns 0 and 1 both show frame 0.
                const int a = static_cast<int>(static_cast<double>(x) / area.width() * frames);
                const int b = std::max(a + 1, static_cast<int>(static_cast<double>(x + 1) / area.width() * frames));
                // Starting at 0 makes each column's line reach the middle. The loop is bounded by
                // low.size(), so a shorter take simply stops early.
                float lo = 0, hi = 0;
                for (int f = a; f < b && f < static_cast<int>(low.size()); ++f) {
                    lo = std::min(lo, low[static_cast<size_t>(f)]);
                    hi = std::max(hi, high[static_cast<size_t>(f)]);
                }
                const double px = area.left() + x + 0.5;
                // The extra half pixel keeps a silent column visible as a short mark at the
                // middle.
                p.drawLine(QPointF(px, mid - hi * half), QPointF(px, mid - lo * half + 0.5));
            }
        };
        wave(r.modelLow, r.modelHigh, lanes[0], kModelColour);
        wave(r.takeLow, r.takeHigh, lanes[1], kTakeColour);

        // Pitch as a shape: semitones from each voice's own median, so a
        // low voice lies over a high one.
        const std::vector<float> modelSt = semitonesFromMedian(r.modelPitch);
        const std::vector<float> takeSt = semitonesFromMedian(r.takePitch);
        // The vertical range is at least ±6 semitones and grows to the largest |value| + 1, capped
        // at 12. A largest value of 8.3 gives ±9.3, and anything beyond 12 is pinned to the lane's
        // edge by yOf.
        double span = 6;
        for (const auto* v : {&modelSt, &takeSt})
            for (const float st : *v)
                if (!std::isnan(st))
                    span = std::max(span, std::min(12.0, std::abs(double(st)) + 1));
        const QRect& pl = lanes[2];
        auto yOf = [&](double st) {
            // Maps −span to the lane's bottom and +span to its top, inside a 2 px inset.
            const double u = std::clamp((st + span) / (2 * span), 0.0, 1.0);
            return pl.bottom() - 2 - u * (pl.height() - 4);
        };
        // The lane's name sits at its top; a tick label that would touch it
        // or another label is left out.
        std::vector<QRectF> taken = {pitchName};
        p.setFont(font());
        for (const double st : {12.0, 6.0, 0.0, -6.0, -12.0}) {
            // Ticks outside the current range are skipped, so ±12 appear only once the range has
            // grown to 12.
            if (std::abs(st) > span) continue;
            p.setPen(QPen(QColor(0xbb, 0xbb, 0xbb), 1, st == 0 ? Qt::SolidLine : Qt::DotLine));
            p.drawLine(QPointF(area.left(), yOf(st)), QPointF(area.right(), yOf(st)));
            const QRectF box(0, yOf(st) - fm.height() / 2.0, left - 8, fm.height());
            // The grid line is already drawn; only its label is dropped when it would overlap the
            // lane's name or an earlier label.
            if (std::any_of(taken.begin(), taken.end(),
                            [&](const QRectF& t) { return t.intersects(box); }))
                continue;
            taken.push_back(box);
            p.setPen(QColor(0x77, 0x77, 0x77));
            p.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                       st == 0 ? QStringLiteral("0")
                               : QStringLiteral("%1%2").arg(st > 0 ? "+" : "−").arg(std::abs(st)));
        }
        auto curve = [&](const std::vector<float>& st, const QColor& colour, double widthPx) {
            QPainterPath path;
            // A NaN frame (no pitch) ends the current stroke, so unvoiced gaps stay empty.
            bool open = false;
            for (size_t f = 0; f < st.size(); ++f) {
                if (std::isnan(st[f])) {
                    open = false;
                    continue;
                }
                // A jump of more than half an octave from one frame to the
                // next is a break, not a glide.
                if (open && f > 0 && std::abs(st[f] - st[f - 1]) > 6) open = false;
                // Each point sits at the centre of its frame in time.
                const QPointF pt(xOf((f + 0.5) * r.frameSeconds), yOf(st[f]));
                if (open)
                    path.lineTo(pt);
                else
                    path.moveTo(pt);
                open = true;
            }
            p.setPen(QPen(colour, widthPx, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(path);
        };
        // The model is drawn first and wider, so the thinner take curve stays visible over it.
        curve(modelSt, kModelColour, 2.5);
        curve(takeSt, kTakeColour, 1.8);

        // The model's words: a line at every start (and the last end), the
        // word above the lanes on two rows; a word with no room on either
        // is left out (its line stays); words not heard in red.
        if (m_words) {
            p.setPen(QPen(QColor(0x88, 0x88, 0x88), 1, Qt::DashLine));
            for (const auto& w : *m_words) {
                p.drawLine(QPointF(xOf(w.start), area.top()), QPointF(xOf(w.start), area.bottom()));
            }
            if (!m_words->empty())
                p.drawLine(QPointF(xOf(m_words->back().end), area.top()), QPointF(xOf(m_words->back().end), area.bottom()));
            std::vector<std::pair<double, double>> spans;
            for (const auto& w : *m_words) {
                const double mid = (xOf(w.start) + xOf(w.end)) / 2;
                const double half = fm.horizontalAdvance(QString::fromStdString(w.text)) / 2.0;
                spans.push_back({mid - half, mid + half});
            }
            // labelRows assigns each word's span to one of the two rows; a negative row means the
            // word is left out.
            const std::vector<int> rows = labelRows(spans, 2, 6);
            for (size_t i = 0; i < m_words->size(); ++i) {
                if (rows[i] < 0) continue;
                // Words are matched to the comparison's words by position, and the size check
                // keeps a shorter result from being read past its end.
                const bool missed = i < r.words.size() && r.words[i].spoken && !r.words[i].heard;
                p.setPen(missed ? QColor(0xc0, 0x20, 0x20) : QColor(0x22, 0x22, 0x22));
                // Row 0 sits 2 px from the top and row 1 one text line lower, both inside the top
                // margin.
                const double y = 2 + rows[i] * (fm.height() + 2);
                p.drawText(QRectF(spans[i].first - 2, y, spans[i].second - spans[i].first + 4,
                                  fm.height() + 2),
                           Qt::AlignHCenter | Qt::AlignBottom,
                           QString::fromStdString((*m_words)[i].text));
            }
        }

        // The time axis.
        p.setPen(QColor(0x55, 0x55, 0x55));
        // Ticks far enough apart for their labels.
        const double perSecond = area.width() / seconds;
        // Picks the first step whose width in pixels fits a "00.0 秒" label plus 12 px, falling
        // back to 30 s. For example, 600 px over 4 s is 150 px per second, so a 0.5 s step is 75
        // px.
        double step = 0.5;
        for (const double s : {0.5, 1.0, 2.0, 5.0, 10.0, 30.0}) {
            step = s;
            if (s * perSecond >= fm.horizontalAdvance(QStringLiteral("00.0 秒")) + 12) break;
        }
        // The small epsilon keeps a tick that falls exactly on the end despite the rounding of
        // repeated additions.
        for (double t = 0; t <= seconds + 1e-9; t += step) {
            const double x = xOf(t);
            p.drawLine(QPointF(x, area.bottom() + 1), QPointF(x, area.bottom() + 5));
            p.drawText(QRectF(x - 30, area.bottom() + 5, 60, fm.height() + 2), Qt::AlignHCenter | Qt::AlignTop,
                       QStringLiteral("%1 秒").arg(t, 0, 'f', step < 1 ? 1 : 0));
        }
        // Legend: in a narrow window (beside a drill near the screen's
        // edge) its longer wordings would run over the lane's name, so the
        // longest that fits is used.
        const QString model = QStringLiteral("お手本");
        const QString wordings[3] = {
            QStringLiteral("録音（お手本の時間に合わせたもの）　高さは半音、各声の中央値が 0"),
            QStringLiteral("録音（お手本の時間に合わせたもの）"), QStringLiteral("録音")};
        QString take = wordings[2];
        // Chooses the longest wording that fits. The 2 × 36 + 8 matches the drawing loop below: 22
        // + 14 px of swatch and gap per entry, plus an 8 px right inset.
        for (const QString& w : wordings)
            if (fm.horizontalAdvance(model) + fm.horizontalAdvance(w) + 2 * 36 + 8 <=
                area.width()) {
                take = w;
                break;
            }
        const QString legend[2] = {model, take};
        double x = area.right() - 8;
        // Drawn from right to left, take first, so the model's entry ends up on the left.
        for (int i = 1; i >= 0; --i) {
            const int w = fm.horizontalAdvance(legend[i]);
            x -= w;
            p.setPen(QColor(0x33, 0x33, 0x33));
            p.drawText(QPointF(x, pl.top() + fm.ascent() + 2), legend[i]);
            x -= 22;
            p.setPen(QPen(i == 0 ? kModelColour : kTakeColour, 3));
            p.drawLine(QPointF(x, pl.top() + fm.height() / 2.0 + 2), QPointF(x + 16, pl.top() + fm.height() / 2.0 + 2));
            x -= 14;
        }
    }

private:
    // Not owned: these point at the window's own result and words, and are cleared with
    // setData(nullptr, nullptr) before those change.
    const TakeComparison* m_result = nullptr;
    const std::vector<svk::takes::ModelWord>* m_words = nullptr;
};

// The rhythm measure of the element's takes, oldest to newest: a small
// line that should fall as the learner improves.
class TakeTrendPlot : public QWidget {
public:
    explicit TakeTrendPlot(QWidget* parent) : QWidget(parent) { setMinimumHeight(70); }
    void setRows(const std::vector<TakeListRow>* rows) {
        m_rows = rows;
        update();
    }

protected:
    // Rows without a rhythm measure (NaN) are skipped, so points are spaced by their order among
    // measured takes, not by date.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QFontMetrics fm(font());
        p.fillRect(rect(), QColor(0xf6, 0xf7, 0xf9));
        p.setPen(QColor(0x44, 0x44, 0x44));
        p.drawText(QRect(6, 2, width() - 12, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("リズムのずれの推移（ms、小さいほどお手本に近い）"));
        std::vector<double> values;
        if (m_rows)
            for (const auto& r : *m_rows)
                if (!std::isnan(r.rhythmMs)) values.push_back(r.rhythmMs);
        if (values.empty()) {
            p.drawText(QRect(6, fm.height() + 4, width() - 12, height() - fm.height() - 6),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("まだリズムの記録はありません"));
            return;
        }
        // The scale's top is 10% above the largest value plus 1, so the divisor is never zero even
        // when every value is 0. A largest value of 120 gives 133.
        const double top = *std::max_element(values.begin(), values.end()) * 1.1 + 1;
        const QRectF area(50, fm.height() + 8, std::max(10, width() - 62),
                          std::max(10, height() - fm.height() - 14));
        p.setPen(QColor(0x99, 0x99, 0x99));
        p.drawText(QRectF(0, area.top() - fm.height() / 2.0, 44, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(std::lround(top)));
        p.drawText(QRectF(0, area.bottom() - fm.height() / 2.0, 44, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
        auto at = [&](size_t i) {
            // A single value is centred, which also avoids dividing by values.size() − 1 = 0.
            const double x = values.size() == 1
                                 ? area.center().x()
                                 : area.left() + i * area.width() / (values.size() - 1);
            return QPointF(x, area.bottom() - values[i] / top * area.height());
        };
        QPainterPath path;
        for (size_t i = 0; i < values.size(); ++i)
            i == 0 ? path.moveTo(at(i)) : path.lineTo(at(i));
        p.setPen(QPen(kTakeColour, 2));
        p.drawPath(path);
        p.setBrush(kTakeColour);
        for (size_t i = 0; i < values.size(); ++i)
            p.drawEllipse(at(i), 3, 3);
    }

private:
    // Points at the window's m_takeRows; setTakeList asks for a redraw after replacing them.
    const std::vector<TakeListRow>* m_rows = nullptr;
};

// Builds the header (title and place box), the message and detail, the plot, and two tabs: the
// word timings and the element's takes.
TakeCompareWindow::TakeCompareWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowDoesNotAcceptFocus) {
    setWindowTitle(QStringLiteral("お手本と録音の比較"));
    // The drill keeps the keys: the window is shown without activation and
    // nothing in it takes the focus, so Enter and Escape still judge.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(760, 660);
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.2);
    big.setBold(true);
    m_title->setFont(big);
    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_detail = new QLabel(this);
    m_detail->setWordWrap(true);
    // Lets the English technical line be selected and copied.
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = m_detail->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_detail->setFont(small);
    m_detail->setStyleSheet(QStringLiteral("color: #666666"));
    m_detail->hide();
    m_plot = new TakeComparePlot(this);
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->setMinimumHeight(150);
    m_summary = new QLabel(this);
    m_summary->setWordWrap(true);

    // The element's kept takes: each heard alone or with the model, and the
    // trend of the rhythm measure.
    auto* takesPage = new QWidget(this);
    auto* takesLayout = new QVBoxLayout(takesPage);
    takesLayout->setContentsMargins(0, 0, 0, 0);
    m_takes = new QTreeWidget(takesPage);
    m_takes->setRootIsDecorated(false);
    m_takes->setFocusPolicy(Qt::NoFocus);
    m_takes->setHeaderLabels({QStringLiteral("録音した日時"), QStringLiteral("長さ"),
                              QStringLiteral("開始の遅れ"), QStringLiteral("リズムのずれ")});
    m_takes->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* takeButtons = new QHBoxLayout;
    auto* alone = new QPushButton(QStringLiteral("録音だけ聞く"), takesPage);
    auto* withModel = new QPushButton(QStringLiteral("お手本と左右で聞く"), takesPage);
    for (QPushButton* b : {alone, withModel}) {
        b->setFocusPolicy(Qt::NoFocus);
        takeButtons->addWidget(b);
    }
    takeButtons->addStretch(1);
    m_trend = new TakeTrendPlot(takesPage);
    // The trend keeps a pointer to m_takeRows, so it must never be given a copy; setTakeList
    // updates it in place.
    m_trend->setRows(&m_takeRows);
    takesLayout->addWidget(m_takes, 1);
    takesLayout->addLayout(takeButtons);
    takesLayout->addWidget(m_trend);
    // With no row chosen it plays the first row, which is the newest. The take is identified by
    // the timeMs stored in the row's UserRole.
    auto playChosen = [this](bool withModel) {
        const QTreeWidgetItem* item = m_takes->currentItem();
        if (!item && m_takes->topLevelItemCount() > 0) item = m_takes->topLevelItem(0);
        if (item) emit playStoredTake(item->data(0, Qt::UserRole).toLongLong(), withModel);
    };
    connect(alone, &QPushButton::clicked, this, [playChosen] { playChosen(false); });
    connect(withModel, &QPushButton::clicked, this, [playChosen] { playChosen(true); });

    auto* wordsPage = new QWidget(this);
    auto* wordsLayout = new QVBoxLayout(wordsPage);
    wordsLayout->setContentsMargins(0, 0, 0, 0);
    auto* options = new QHBoxLayout;
    m_absolute = new QCheckBox(QStringLiteral("ターンの始まりからの時間で表示"), wordsPage);
    m_absolute->setFocusPolicy(Qt::NoFocus);
    m_placeBox = new QComboBox(this);
    m_placeBox->setFocusPolicy(Qt::NoFocus);
    m_placeBox->addItem(QStringLiteral("メインウィンドウの横に表示"));
    m_placeBox->addItem(QStringLiteral("メインウィンドウの下に表示"));
    options->addWidget(m_absolute);
    options->addStretch(1);
    auto* head = new QHBoxLayout;
    head->addWidget(m_title, 1);
    head->addWidget(m_placeBox);
    layout->addLayout(head);
    layout->addWidget(m_message);
    layout->addWidget(m_detail);
    layout->addWidget(m_plot, 3);
    wordsLayout->addLayout(options);
    wordsLayout->addWidget(m_list, 1);
    wordsLayout->addWidget(m_summary);
    auto* tabs = new QTabWidget(this);
    tabs->setFocusPolicy(Qt::NoFocus);
    tabs->addTab(wordsPage, QStringLiteral("語ごとのタイミング"));
    tabs->addTab(takesPage, QStringLiteral("この要素の録音"));
    layout->addWidget(tabs, 2);
    connect(m_absolute, &QCheckBox::toggled, this, [this] { fillList(); });
    // Choosing a place forgets the remembered frame, so the window is placed afresh next to the
    // main window, and placeChanged lets the new choice be saved.
    connect(m_placeBox, &QComboBox::activated, this, [this](int i) {
        setPlace(i == 1 ? WindowPlace::Under : WindowPlace::Beside);
        m_frame = {};
        placeNow();
        emit placeChanged();
    });
    // Sets the column headers before any comparison has been shown.
    fillList();
}

TakeCompareWindow::~TakeCompareWindow() = default;

void TakeCompareWindow::showComparison(CompareInput input) {
    // Each comparison gets a new generation, so only the newest result is presented.
    const uint64_t generation = ++m_generation;
    m_busy = true;
    // The window keeps the input without its sound data, for the words the plot draws. The full
    // input moves into the task.
    m_input = input;
    m_input.take.clear();
    m_input.model.clear();
    m_result = {};
    m_plot->setData(nullptr, nullptr);
    m_list->clear();
    m_summary->clear();
    m_detail->hide();
    m_title->setText(elementTitleText(input.element, input.elementNo));
    m_message->setText(QStringLiteral("比較しています…"));
    showBesideDrill();

    // The courier lives on the UI thread, so the queued invokeMethod runs its lambda there even
    // though it is posted from the worker.
    auto* courier = new Courier;
    courier->window = this;
    compareModule().worker().post([courier, generation, input = std::move(input)] {
        runtime::LoadError error;
        TakeComparison result;
        std::string detail;
        Failure failure = Failure::None;
        // Two failures are told apart: a module that cannot be opened, and a comparison that
        // returns ok = false with its own error text.
        if (svk::takes::TakeComparer* c = openComparer(error)) {
            result = c->compare(input);
            if (!result.ok) {
                failure = Failure::ComparisonFailed;
                detail = result.error;
            }
        } else {
            failure = Failure::ModuleMissing;
            detail = compareModule().openFailureText("the comparison module", error);
        }
        QMetaObject::invokeMethod(
            courier,
            [courier, generation, result = std::move(result), failure, detail]() mutable {
                // The window may have closed while the worker ran; the courier is deleted either
                // way.
                if (courier->window)
                    courier->window->present(generation, std::move(result), failure,
                                             QString::fromStdString(detail));
                courier->deleteLater();
            },
            Qt::QueuedConnection);
    });
}

void TakeCompareWindow::present(uint64_t generation, TakeComparison result, Failure failure,
                                QString detail) {
    // A stale result is dropped and m_busy stays true, because the newer comparison is still
    // running.
    if (generation != m_generation) return; // a newer comparison is under way
    m_busy = false;
    m_result = std::move(result);
    // On failure the plot and word list stay as showComparison cleared them, and only the message
    // and technical detail are shown.
    if (failure != Failure::None) {
        m_message->setText(
            failure == Failure::ModuleMissing
                ? QStringLiteral("録音を比べる部品（saruvok-compare）を開けませんでした。"
                                 "比較はできませんが、練習はこのまま続けられます。")
                : QStringLiteral(
                      "録音をお手本と比べられませんでした。練習はこのまま続けられます。"));
        m_detail->setText(detail);
        m_detail->show();
        emit comparisonShown();
        return;
    }
    // The plot points at members that stay valid until the next showComparison clears them.
    m_plot->setData(&m_result, &m_input.words);
    const OutcomeText said = outcomeText(m_result);
    m_message->setText(said.message);
    m_detail->setText(said.detail);
    m_detail->setVisible(!said.detail.isEmpty());
    fillList();
    emit comparisonShown();
}

void TakeCompareWindow::fillList() {
    const bool absolute = m_absolute->isChecked();
    m_list->clear();
    m_list->setHeaderLabels({QStringLiteral("語"), QStringLiteral("お手本"), QStringLiteral("録音"),
                             absolute ? QStringLiteral("ずれ（ターンの始まりから）")
                                      : QStringLiteral("始まり（お手本のリズムと）"),
                             QStringLiteral("長さ"), QStringLiteral("間")});
    // Timings are shown only for a matched take. Words of other outcomes get dashes in the take
    // and timing columns.
    const bool timed = m_result.ok && m_result.outcome == svk::takes::TakeOutcome::Matched;
    // Without a successful result the list has headers but no rows, and no summary.
    if (!m_result.ok) {
        m_summary->clear();
        return;
    }
    for (const auto& w : m_result.words) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::fromStdString(w.text));
        item->setText(1, QStringLiteral("%1 秒").arg(w.modelStart, 0, 'f', 2));
        if (!w.spoken || !timed) {
            for (int c = 2; c < 4; ++c)
                item->setText(c, QStringLiteral("—"));
        } else if (w.heard) {
            item->setText(2, QStringLiteral("%1 秒").arg(w.takeStart, 0, 'f', 2));
            // Offsets from the turn's start are shown when asked for, and also whenever no valid
            // rhythm measure exists.
            item->setText(3, absolute || !m_result.rhythm.valid ? offsetText(w.offsetMs)
                                                                : rhythmText(w.rhythmMs));
            item->setText(4, lengthText(w.lengthRatio));
            item->setText(5, pauseText(w));
            if (w.pauseBefore != svk::takes::WordTiming::Pause::None)
                item->setForeground(5, QColor(0xb0, 0x60, 0x00));
        } else {
            item->setText(2, QStringLiteral("—"));
            item->setText(3, w.otherWord ? QStringLiteral("別の語に聞こえた")
                                         : QStringLiteral("聞き取れなかった"));
            item->setForeground(0, QColor(0xc0, 0x20, 0x20));
            item->setForeground(3, QColor(0xc0, 0x20, 0x20));
        }
    }
    QStringList summary = rhythmSummaryLines(m_result);
    // The average offset heads the summary only in absolute mode, and only when some word was
    // heard.
    if (absolute && m_result.heardWords > 0)
        summary.prepend(QStringLiteral("平均（ターンの始まりから）: %1")
                            .arg(offsetText(m_result.averageOffsetMs)));
    m_summary->setText(summary.join(QLatin1Char('\n')));
}

void TakeCompareWindow::setTakeList(std::vector<TakeListRow> rows, int64_t current) {
    // All rows are kept for the trend, including those not kept as takes; the list shows only the
    // kept ones.
    m_takeRows = std::move(rows);
    m_takes->clear();
    // Newest first, as the learner looks for today's.
    for (auto it = m_takeRows.rbegin(); it != m_takeRows.rend(); ++it) {
        if (!it->kept) continue;
        auto* item = new QTreeWidgetItem(m_takes);
        // The take's time is stored as its identity, and playStoredTake sends it back.
        item->setData(0, Qt::UserRole, qint64(it->timeMs));
        item->setText(0, QDateTime::fromMSecsSinceEpoch(it->timeMs)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // A negative length means it is unknown, and a dash is shown.
        item->setText(1, it->lengthMs >= 0
                             ? QStringLiteral("%1 秒").arg(it->lengthMs / 1000.0, 0, 'f', 1)
                             : QStringLiteral("—"));
        item->setText(2, std::isnan(it->startDelayMs)
                             ? QStringLiteral("—")
                             : QStringLiteral("%1 秒").arg(it->startDelayMs / 1000.0, 0, 'f', 2));
        item->setText(3, std::isnan(it->rhythmMs)
                             ? QStringLiteral("—")
                             : QStringLiteral("%1 ms").arg(std::lround(it->rhythmMs)));
        // The row whose time equals `current` becomes the selected one.
        if (it->timeMs == current) m_takes->setCurrentItem(item);
    }
    m_trend->update();
}

void TakeCompareWindow::setAbsolute(bool on) {
    m_absolute->setChecked(on);
}

bool TakeCompareWindow::absolute() const {
    return m_absolute->isChecked();
}

void TakeCompareWindow::setPlace(WindowPlace place) {
    m_place = place;
    // Setting the index from code does not emit `activated`, so restoring a place does not loop
    // back into placeChanged.
    m_placeBox->setCurrentIndex(place == WindowPlace::Under ? 1 : 0);
}

QString TakeCompareWindow::placeText() const {
    return placeToText(m_place, m_frame);
}

void TakeCompareWindow::restorePlace(const QString& text) {
    WindowPlace place;
    // placeFromText fills both the place and the remembered frame.
    placeFromText(text, place, m_frame);
    setPlace(place);
}

void TakeCompareWindow::showBesideDrill() {
    // Only a hidden window is placed, so one the learner has moved stays where it is.
    const bool placing = !isVisible();
    if (placing) placeNow();
    // Guards against the move and resize events that showing the window may bring being saved as
    // the learner's own frame.
    m_placing = true;
    show();
    m_placing = false;
    // The frame's edges are known once it is shown: placed again with them,
    // so the title bar and borders do not run off the screen either.
    if (placing) placeNow();
}

void TakeCompareWindow::placeNow() {
    const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = main ? main->screen() : this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QRect frame = m_frame;
    // A remembered frame is kept and only moved onto the screen. Otherwise the window is placed
    // next to the main window. With neither, nothing is done.
    if (!frame.isEmpty())
        frame = withinScreen(frame, available);
    else if (main)
        frame = placeCompanion(main->frameGeometry(), available, frameGeometry().size(), m_place);
    else
        return;
    // The frame's edges (title bar, border) as the window manager drew them
    // last; none before the first show.
    const QMargins edges(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    // Never narrower or lower than the window can be drawn: a frame the
    // window cannot shrink to would run off the screen's edge, so it moves
    // in instead (over the edge of the drill if it must).
    // (Before the first show the layout has not yet set the minimum.)
    if (layout()) layout()->activate();
    // The least frame is the window's minimum grown by the frame's edges. A 500×400 minimum with
    // edges of 1, 30, 1 and 1 gives 502×431.
    const QSize least = minimumSizeHint().expandedTo(minimumSize()).grownBy(edges);
    frame.setWidth(std::max(frame.width(), least.width()));
    frame.setHeight(std::max(frame.height(), least.height()));
    // Clamped again, because enlarging to the minimum may push the frame over the screen's edge.
    frame = withinScreen(frame, available);
    m_placing = true;
    // setGeometry takes the inner rectangle, so the edges are removed from the frame first.
    setGeometry(frame.marginsRemoved(edges));
    // What the window took, should it still be larger than asked.
    const QRect taken = geometry().marginsAdded(edges);
    // If the window took more room than asked, the frame it actually has is moved back onto the
    // screen.
    if (const QRect in = withinScreen(taken, available); in != taken)
        setGeometry(in.marginsRemoved(edges));
    m_placing = false;
}

void TakeCompareWindow::rememberFrame() {
    // Frames set by placeNow or showBesideDrill, and any change while hidden, are not remembered.
    if (m_placing || !isVisible()) return;
    m_frame = frameGeometry();
    emit placeChanged();
}

void TakeCompareWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Only window-system moves, such as the learner dragging, count. Those that arrive during the
    // code's own placing are filtered by m_placing.
    if (event->spontaneous()) rememberFrame();
}

void TakeCompareWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->spontaneous()) rememberFrame();
}

QString TakeCompareWindow::messageText() const {
    QString text = m_message->text();
    // isVisibleTo(this) checks the detail's own shown state, so the text is the same whether or
    // not the window is on screen.
    if (m_detail->isVisibleTo(this) && !m_detail->text().isEmpty()) text += QLatin1Char('\n') + m_detail->text();
    return text;
}

QStringList TakeCompareWindow::timingLines() const {
    QStringList lines;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        // Each line holds the word and the timing column, tab-separated, with the pause wording
        // added when there is one; the summary lines follow.
        QString line = item->text(0) + QLatin1Char('\t') + item->text(3);
        if (!item->text(5).isEmpty()) line += QLatin1Char('\t') + item->text(5);
        lines << line;
    }
    if (!m_summary->text().isEmpty()) lines += m_summary->text().split(QLatin1Char('\n'));
    return lines;
}

} // namespace svk
