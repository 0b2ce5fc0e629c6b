// The comparison window (see TakeCompareWindow.h).
#include "mainwindow/TakeCompareWindow.h"

#include "mainwindow/ElementTitleText.h"
#include "runtime/Module.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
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
    static runtime::Module module("saruvok-compare", kSvkCreateTakeComparerSymbol);
    return module;
}

// The one comparer, made at the first task (on the worker only); never
// deleted: the module stays loaded for the run. Null with the loader's
// reason in `error` while the module cannot be opened (tried again next time).
svk::takes::TakeComparer* openComparer(runtime::LoadError& error) {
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
    QPointer<TakeCompareWindow> window;
};

const QColor kModelColour(0x2f, 0x6d, 0xb5);
const QColor kTakeColour(0xe0, 0x7a, 0x1f);

} // namespace

void setTakeCompareModuleFolders(QStringList folders) {
    std::vector<std::string> where;
    for (const QString& folder : std::as_const(folders))
        where.push_back(QFile::encodeName(folder).toStdString());
    compareModule().setFolders(std::move(where));
}

void warmUpTakeComparison() {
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
    input.take.clear();
    compareModule().worker().post([input = std::move(input)] {
        runtime::LoadError error;
        if (svk::takes::TakeComparer* c = openComparer(error)) c->prepare(input);
    });
}

QString offsetText(double ms) {
    const long n = std::lround(std::abs(ms));
    if (n < 5) return QStringLiteral("ずれなし");
    return ms > 0 ? QStringLiteral("遅い %1 ms").arg(n) : QStringLiteral("早い %1 ms").arg(n);
}

// The curves: the model's and the warped take's waveforms in lanes of their
// own, both pitch curves in a third, the model's words over all three.
class TakeComparePlot : public QWidget {
public:
    explicit TakeComparePlot(QWidget* parent) : QWidget(parent) {
        setMinimumSize(640, 330);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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
        const int left = 76, right = 14, top = fm.height() + 10, bottom = fm.height() + 10;
        const QRect area(left, top, std::max(10, width() - left - right), std::max(30, height() - top - bottom));
        const int laneGap = 8;
        const int laneH = (area.height() - 2 * laneGap) / 3;
        const QRect lanes[3] = {QRect(area.left(), area.top(), area.width(), laneH),
                                QRect(area.left(), area.top() + laneH + laneGap, area.width(), laneH),
                                QRect(area.left(), area.top() + 2 * (laneH + laneGap), area.width(), laneH)};
        const QString names[3] = {QStringLiteral("お手本"), QStringLiteral("録音"), QStringLiteral("音の高さ")};
        for (int i = 0; i < 3; ++i) {
            p.fillRect(lanes[i], QColor(0xf6, 0xf7, 0xf9));
            p.setPen(QColor(0x44, 0x44, 0x44));
            p.drawText(QRect(0, lanes[i].top(), left - 8, lanes[i].height()), Qt::AlignRight | Qt::AlignVCenter,
                       names[i]);
        }
        if (!m_result || m_result->modelLow.empty()) return;
        const TakeComparison& r = *m_result;
        const int frames = static_cast<int>(r.modelLow.size());
        const double seconds = frames * r.frameSeconds;
        auto xOf = [&](double t) { return area.left() + t / seconds * area.width(); };

        // Waveforms: per pixel column the lowest and highest sample of its frames.
        auto wave = [&](const std::vector<float>& low, const std::vector<float>& high, const QRect& lane,
                        const QColor& colour) {
            if (low.empty()) return;
            p.setPen(QPen(colour, 1));
            const double mid = lane.center().y(), half = lane.height() / 2.0 - 2;
            for (int x = 0; x < area.width(); ++x) {
                const int a = static_cast<int>(static_cast<double>(x) / area.width() * frames);
                const int b = std::max(a + 1, static_cast<int>(static_cast<double>(x + 1) / area.width() * frames));
                float lo = 0, hi = 0;
                for (int f = a; f < b && f < static_cast<int>(low.size()); ++f) {
                    lo = std::min(lo, low[static_cast<size_t>(f)]);
                    hi = std::max(hi, high[static_cast<size_t>(f)]);
                }
                const double px = area.left() + x + 0.5;
                p.drawLine(QPointF(px, mid - hi * half), QPointF(px, mid - lo * half + 0.5));
            }
        };
        wave(r.modelLow, r.modelHigh, lanes[0], kModelColour);
        wave(r.takeLow, r.takeHigh, lanes[1], kTakeColour);

        // Pitch on a log scale over the range both voices use.
        std::vector<float> voiced;
        for (const auto* v : {&r.modelPitch, &r.takePitch})
            for (float hz : *v)
                if (hz > 0) voiced.push_back(hz);
        double lo = 75, hi = 400;
        if (voiced.size() > 10) {
            std::sort(voiced.begin(), voiced.end());
            lo = voiced[voiced.size() / 50] / 1.15;
            hi = voiced[voiced.size() - 1 - voiced.size() / 50] * 1.15;
            if (hi / lo < 2) {
                const double c = std::sqrt(lo * hi);
                lo = c / std::sqrt(2.0);
                hi = c * std::sqrt(2.0);
            }
        }
        const QRect& pl = lanes[2];
        auto yOf = [&](double hz) {
            const double u = std::clamp(std::log(hz / lo) / std::log(hi / lo), 0.0, 1.0);
            return pl.bottom() - 2 - u * (pl.height() - 4);
        };
        p.setFont(font());
        p.setPen(QColor(0x99, 0x99, 0x99));
        for (const double hz : {100.0, 200.0, 400.0}) {
            if (hz < lo || hz > hi) continue;
            p.drawLine(QPointF(area.left(), yOf(hz)), QPointF(area.right(), yOf(hz)));
            p.drawText(QRectF(0, yOf(hz) - fm.height() / 2.0, left - 8, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("%1 Hz").arg(hz));
        }
        auto curve = [&](const std::vector<float>& hz, const QColor& colour, double widthPx) {
            QPainterPath path;
            bool open = false;
            for (size_t f = 0; f < hz.size(); ++f) {
                if (hz[f] <= 0) {
                    open = false;
                    continue;
                }
                // A jump of more than half an octave from one frame to the
                // next is a break, not a glide.
                if (open && f > 0 && std::abs(std::log2(hz[f] / hz[f - 1])) > 0.5) open = false;
                const QPointF pt(xOf((f + 0.5) * r.frameSeconds), yOf(hz[f]));
                if (open)
                    path.lineTo(pt);
                else
                    path.moveTo(pt);
                open = true;
            }
            p.setPen(QPen(colour, widthPx, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(path);
        };
        curve(r.modelPitch, kModelColour, 2.5);
        curve(r.takePitch, kTakeColour, 1.8);

        // The model's words: a line at every start (and the last end), the
        // word above the lanes; words not heard in red.
        if (m_words) {
            p.setPen(QPen(QColor(0x88, 0x88, 0x88), 1, Qt::DashLine));
            for (const auto& w : *m_words) {
                p.drawLine(QPointF(xOf(w.start), area.top()), QPointF(xOf(w.start), area.bottom()));
            }
            if (!m_words->empty())
                p.drawLine(QPointF(xOf(m_words->back().end), area.top()), QPointF(xOf(m_words->back().end), area.bottom()));
            for (size_t i = 0; i < m_words->size(); ++i) {
                const auto& w = (*m_words)[i];
                const bool missed = i < r.words.size() && r.words[i].spoken && !r.words[i].heard;
                const double a = xOf(w.start), b = xOf(w.end);
                const QString text = fm.elidedText(QString::fromStdString(w.text), Qt::ElideRight,
                                                   std::max(8, static_cast<int>(b - a) + 16));
                p.setPen(missed ? QColor(0xc0, 0x20, 0x20) : QColor(0x22, 0x22, 0x22));
                p.drawText(QRectF(a - 8, 2, b - a + 16, fm.height() + 4), Qt::AlignHCenter | Qt::AlignBottom, text);
            }
        }

        // The time axis.
        p.setPen(QColor(0x55, 0x55, 0x55));
        const double step = seconds > 12 ? 2.0 : seconds > 5 ? 1.0 : 0.5;
        for (double t = 0; t <= seconds + 1e-9; t += step) {
            const double x = xOf(t);
            p.drawLine(QPointF(x, area.bottom() + 1), QPointF(x, area.bottom() + 5));
            p.drawText(QRectF(x - 30, area.bottom() + 5, 60, fm.height() + 2), Qt::AlignHCenter | Qt::AlignTop,
                       QStringLiteral("%1 秒").arg(t, 0, 'f', step < 1 ? 1 : 0));
        }
        // Legend.
        const QString legend[2] = {QStringLiteral("お手本"), QStringLiteral("録音（お手本の時間に合わせたもの）")};
        double x = area.right() - 8;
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
    const TakeComparison* m_result = nullptr;
    const std::vector<svk::takes::ModelWord>* m_words = nullptr;
};

TakeCompareWindow::TakeCompareWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("お手本と録音の比較"));
    resize(900, 640);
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
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = m_detail->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_detail->setFont(small);
    m_detail->setStyleSheet(QStringLiteral("color: #666666"));
    m_detail->hide();
    m_plot = new TakeComparePlot(this);
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("語"), QStringLiteral("お手本"), QStringLiteral("録音"),
                             QStringLiteral("ずれ（語の始まり）")});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->setMinimumHeight(150);
    m_summary = new QLabel(this);
    m_summary->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    layout->addWidget(m_detail);
    layout->addWidget(m_plot, 3);
    layout->addWidget(m_list, 2);
    layout->addWidget(m_summary);
}

TakeCompareWindow::~TakeCompareWindow() = default;

void TakeCompareWindow::showComparison(CompareInput input) {
    const uint64_t generation = ++m_generation;
    m_busy = true;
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
    show();
    raise();

    auto* courier = new Courier;
    courier->window = this;
    compareModule().worker().post([courier, generation, input = std::move(input)] {
        runtime::LoadError error;
        TakeComparison result;
        std::string detail;
        Failure failure = Failure::None;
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
    if (generation != m_generation) return; // a newer comparison is under way
    m_busy = false;
    m_result = std::move(result);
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
    m_plot->setData(&m_result, &m_input.words);
    m_message->setText(m_result.takeHeard
                           ? QStringLiteral("録音をお手本の時間に合わせて重ねています。ずれは各語の始まりで測っています。")
                           : QStringLiteral("録音からお手本の言葉が聞き取れませんでした。マイクと音量を確かめて、"
                                            "もう一度録音してください。"));
    QStringList missed;
    for (const auto& w : m_result.words) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::fromStdString(w.text));
        item->setText(1, QStringLiteral("%1 秒").arg(w.modelStart, 0, 'f', 2));
        if (!w.spoken) {
            item->setText(2, QStringLiteral("—"));
            item->setText(3, QStringLiteral("—"));
        } else if (w.heard) {
            item->setText(2, QStringLiteral("%1 秒").arg(w.takeStart, 0, 'f', 2));
            item->setText(3, offsetText(w.offsetMs));
        } else {
            item->setText(2, QStringLiteral("—"));
            item->setText(3, QStringLiteral("聞き取れなかった"));
            item->setForeground(0, QColor(0xc0, 0x20, 0x20));
            item->setForeground(3, QColor(0xc0, 0x20, 0x20));
            missed << QString::fromStdString(w.text);
        }
    }
    QString summary;
    if (m_result.heardWords > 0)
        summary = QStringLiteral("平均: %1（聞き取れた %2 語）")
                      .arg(offsetText(m_result.averageOffsetMs))
                      .arg(m_result.heardWords);
    else
        summary = QStringLiteral("平均: —（聞き取れた語はありません）");
    summary += QStringLiteral("\n聞き取れなかった語: ") +
               (missed.isEmpty() ? QStringLiteral("なし") : missed.join(QStringLiteral("、")));
    m_summary->setText(summary);
    emit comparisonShown();
}

QString TakeCompareWindow::messageText() const {
    QString text = m_message->text();
    if (m_detail->isVisibleTo(this) && !m_detail->text().isEmpty()) text += QLatin1Char('\n') + m_detail->text();
    return text;
}

QStringList TakeCompareWindow::timingLines() const {
    QStringList lines;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        lines << item->text(0) + QLatin1Char('\t') + item->text(3);
    }
    if (!m_summary->text().isEmpty()) lines += m_summary->text().split(QLatin1Char('\n'));
    return lines;
}

} // namespace svk
