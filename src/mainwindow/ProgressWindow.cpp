/*
 * A dialog showing the learning history held in a history store: judgements per day and the 14-day
 * review forecast as stacked bar charts, and the OK share per element kind as horizontal bars.
 * setHistory hands in the store, lesson id and title, and then refresh flushes the store, reads
 * every figure for the chosen scope and fills the charts and summary. The buttons change the store
 * (review settings, restarting one element's memory, deleting the lesson's records) through calls
 * that take a callback. Each callback refreshes the dialog only if it still exists. The clock, UTC
 * offset, save-path picker, confirmation and message box are function members set to defaults in
 * the constructor.
 */
#include "mainwindow/ProgressWindow.h"

#include "mainwindow/HistoryErrorText.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace svk {

namespace {

// One colour per meaning, shared by the charts and legends: OK green also fills the share bars.
const QColor kOkColour(76, 175, 80);
const QColor kNotColour(229, 115, 115);
const QColor kDueColour(66, 133, 244);
const QColor kRepeatColour(189, 189, 189);
const QColor kGridColour(225, 225, 225);
const QColor kTrackColour(236, 236, 236);

// The smallest 1, 2 or 5 times a power of ten not below v (at least 1).
int niceCeiling(int v) {
    // Example: 37 gives p = 10; 10 and 20 are below 37, so the result is 50. An exact power such
    // as 100 gives itself.
    if (v <= 1) return 1;
    double p = std::pow(10.0, std::floor(std::log10(double(v))));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= v) return int(m * p);
    return v;
}

void paintEmpty(QPainter& p, const QRect& r) {
    p.setPen(Qt::gray);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("まだ記録がありません"));
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// "M/D" of a learner's day number.
QString dayLabel(std::int64_t day) {
    // Day number to an ISO date string from history::dateOfDay, then month and day without leading
    // zeros, e.g. month 3 day 5 gives "3/5".
    const QDate d = QDate::fromString(QString::fromStdString(history::dateOfDay(day)), Qt::ISODate);
    return QStringLiteral("%1/%2").arg(d.month()).arg(d.day());
}

} // namespace

// Japanese name of each element kind, used by the share chart and the reset combo box. A value
// outside the enum gives an empty string.
QString elementKindNameJa(history::ElementKind k) {
    switch (k) {
    case history::ElementKind::Word:
        return QStringLiteral("単語");
    case history::ElementKind::Collocation:
        return QStringLiteral("連語");
    case history::ElementKind::Phrase:
        return QStringLiteral("句");
    case history::ElementKind::Clause:
        return QStringLiteral("節");
    case history::ElementKind::Sentence:
        return QStringLiteral("文");
    }
    return QString();
}

// ---------------------------------------------------------------- BarChart

BarChart::BarChart(QString lowerName, QColor lowerColour, QString upperName, QColor upperColour,
                   QWidget* parent)
    : QWidget(parent), lowerName_(std::move(lowerName)), upperName_(std::move(upperName)),
      lowerColour_(lowerColour), upperColour_(upperColour) {
    setMinimumSize(320, 140);
}

// The extra segment is stacked above lower and upper. An empty name leaves it out of the legend
// only.
void BarChart::setExtra(QString name, QColor colour) {
    extraName_ = std::move(name);
    extraColour_ = colour;
    update();
}

void BarChart::setColumns(std::vector<BarColumn> columns) {
    columns_ = std::move(columns);
    update();
}

// The plot area leaves room for the legend above, the day labels below and the axis numbers on the
// left.
void BarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm = p.fontMetrics();
    const int legendH = fm.height() + 4;
    const int labelH = fm.height() + 2;
    // The left margin holds up to four digits of axis value.
    const int left = fm.horizontalAdvance(QStringLiteral("0000")) + 6;
    const QRect plot(left, legendH, width() - left - 6, height() - legendH - labelH);

    // Legend, top right.
    int x = width() - 6;
    // The legend is laid out from the right edge leftwards: text, then a 10 px swatch 4 px before
    // it, then a 10 px gap. Calling extra, upper, lower in that order makes it read lower, upper,
    // extra from left to right.
    auto legend = [&](const QString& name, const QColor& c) {
        if (name.isEmpty()) return;
        const int w = fm.horizontalAdvance(name);
        x -= w;
        p.setPen(Qt::black);
        p.drawText(QRect(x, 0, w, legendH), Qt::AlignVCenter, name);
        x -= 14;
        p.fillRect(QRect(x, (legendH - 10) / 2, 10, 10), c);
        x -= 10;
    };
    legend(extraName_, extraColour_);
    legend(upperName_, upperColour_);
    legend(lowerName_, lowerColour_);

    // The scale comes from the tallest stack. No columns, or all stacks at 0, draws the
    // empty-record text instead.
    int top = 0;
    for (const BarColumn& c : columns_)
        top = std::max(top, c.lower + c.upper + c.extra);
    if (columns_.empty() || top == 0) {
        paintEmpty(p, plot);
        return;
    }
    // Example: a tallest stack of 37 gives a scale of 50, with grid lines at 0, 25 and 50.
    const int scale = niceCeiling(top);

    // Grid lines at 0, half and the top of the scale.
    for (int step = 0; step <= 2; ++step) {
        const int value = scale * step / 2;
        // With an odd scale (1 or 5), half of it is not a whole number. Integer division would
        // label the middle line wrongly, so that line is skipped.
        if (step == 1 && scale % 2) continue;
        const int y = plot.bottom() - int(std::lround(double(plot.height()) * value / scale));
        p.setPen(kGridColour);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(0, y - fm.height() / 2, left - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(value));
    }

    // Each column gets an equal slot. The bar is 70% of the slot, at least 2 px wide, and centred
    // in it.
    const double slot = double(plot.width()) / double(columns_.size());
    const int barW = std::max(2, int(slot * 0.7));
    for (size_t i = 0; i < columns_.size(); ++i) {
        const BarColumn& c = columns_[i];
        const int bx = plot.left() + int(slot * double(i) + (slot - barW) / 2);
        // Heights are rounded cumulatively (lower, lower+upper, all), and each segment is drawn as
        // a difference. Adjacent segments therefore meet with no gap or overlap. The +1 makes each
        // rectangle end exactly on plot.bottom().
        const int lowerH = int(std::lround(double(plot.height()) * c.lower / scale));
        const int totalH = int(std::lround(double(plot.height()) * (c.lower + c.upper) / scale));
        if (lowerH > 0)
            p.fillRect(QRect(bx, plot.bottom() - lowerH + 1, barW, lowerH), lowerColour_);
        if (totalH > lowerH)
            p.fillRect(QRect(bx, plot.bottom() - totalH + 1, barW, totalH - lowerH), upperColour_);
        const int allH =
            int(std::lround(double(plot.height()) * (c.lower + c.upper + c.extra) / scale));
        if (allH > totalH)
            p.fillRect(QRect(bx, plot.bottom() - allH + 1, barW, allH - totalH), extraColour_);
        // The label is centred under its slot. An empty label (most days) draws nothing.
        if (!c.label.isEmpty()) {
            p.setPen(Qt::black);
            const int w = fm.horizontalAdvance(c.label) + 4;
            const int cx = plot.left() + int(slot * (double(i) + 0.5));
            p.drawText(QRect(cx - w / 2, plot.bottom() + 2, w, labelH),
                       Qt::AlignHCenter | Qt::AlignTop, c.label);
        }
    }
    // The baseline is drawn after the bars, so it stays visible over them.
    p.setPen(Qt::darkGray);
    p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
}

// -------------------------------------------------------------- ShareChart

void ShareChart::setShares(std::vector<history::KindShare> shares) {
    shares_ = std::move(shares);
    update();
}

// One row per kind: name on the left, a grey track with a green fill, then the percentage and the
// ok/total counts.
void ShareChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (shares_.empty()) {
        paintEmpty(p, rect());
        return;
    }
    const QFontMetrics fm = p.fontMetrics();
    const int nameW = fm.horizontalAdvance(QStringLiteral("連語")) + 12;
    // The value column is sized for the widest expected text, so every row's track has the same
    // width.
    const int valueW = fm.horizontalAdvance(QStringLiteral("100%（9999/9999）")) + 8;
    // A row is font height + 10 tall, less when the widget is too short for all rows. The rows are
    // then centred vertically.
    const int rowH = std::min(height() / int(shares_.size()), fm.height() + 10);
    const int barW = std::max(20, width() - nameW - valueW - 8);
    int y = (height() - rowH * int(shares_.size())) / 2;
    for (const history::KindShare& s : shares_) {
        p.setPen(Qt::black);
        p.drawText(QRect(4, y, nameW - 8, rowH), Qt::AlignRight | Qt::AlignVCenter,
                   elementKindNameJa(s.kind));
        const QRect track(nameW, y + 3, barW, rowH - 6);
        p.fillRect(track, kTrackColour);
        // okShare() is used as a fraction of the track for the fill and ×100 for the percentage,
        // both rounded.
        const int fill = int(std::lround(barW * s.okShare()));
        p.fillRect(QRect(track.left(), track.top(), fill, track.height()), kOkColour);
        p.drawText(QRect(nameW + barW + 6, y, valueW, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1%（%2/%3）")
                       .arg(int(std::lround(100.0 * s.okShare())))
                       .arg(s.ok)
                       .arg(s.total));
        y += rowH;
    }
}

// ---------------------------------------------------------- ProgressWindow

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("学習の記録"));
    // Defaults for the function members. Replacing them changes the clock, time zone, save dialog,
    // question box and message box used below.
    now = [] { return history::currentTimeMs(); };
    // Local offset from UTC in minutes, passed to the store's per-day and forecast queries.
    utcOffsetMinutes = [] { return QDateTime::currentDateTime().offsetFromUtc() / 60; };
    pickExportPath = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("学習の記録を書き出す"),
                                            QStringLiteral("saruvok-history.csv"),
                                            QStringLiteral("CSV ファイル (*.csv)"));
    };
    confirm = [this](const QString& q) {
        return QMessageBox::question(this, windowTitle(), q,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    tell = [this](const QString& m) { QMessageBox::information(this, windowTitle(), m); };

    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    scope_ = new QComboBox(this);
    scope_->setObjectName(QStringLiteral("scope"));
    scope_->addItem(QStringLiteral("この教材"));
    scope_->addItem(QStringLiteral("すべての教材"));
    auto* scopeLabel = new QLabel(QStringLiteral("対象(&T):"), this);
    scopeLabel->setBuddy(scope_);
    top->addWidget(scopeLabel);
    top->addWidget(scope_);
    top->addStretch();
    v->addLayout(top);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    v->addWidget(summary_);

    v->addWidget(heading(QStringLiteral("日ごとの判定（直近%1週間）").arg(kWeeks), this));
    days_ = new BarChart(QStringLiteral("OK"), kOkColour, QStringLiteral("Not"), kNotColour, this);
    days_->setObjectName(QStringLiteral("dayChart"));
    // Repeats are stacked in grey above OK and Not. They appear in the summary but are not counted
    // as judgements.
    days_->setExtra(QStringLiteral("くり返し（数えない）"), kRepeatColour);
    v->addWidget(days_, 3);
    v->addWidget(heading(QStringLiteral("要素の種類ごとの OK の割合"), this));
    shares_ = new ShareChart(this);
    shares_->setObjectName(QStringLiteral("shareChart"));
    v->addWidget(shares_, 2);
    v->addWidget(heading(QStringLiteral("これから14日間の復習の予定"), this));
    // Single-series chart: the upper name is empty, so only "復習" appears in the legend.
    forecast_ = new BarChart(QStringLiteral("復習"), kDueColour, QString(), QColor(), this);
    forecast_->setObjectName(QStringLiteral("forecastChart"));
    v->addWidget(forecast_, 3);

    // The review's own settings, kept in the history file.
    v->addWidget(heading(QStringLiteral("復習の設定"), this));
    auto* settingsRow = new QHBoxLayout;
    dayStart_ = new QSpinBox(this);
    dayStart_->setObjectName(QStringLiteral("dayStartHour"));
    // Whole hours here; applyReviewSettings stores them ×60 as minutes.
    dayStart_->setRange(0, 23);
    dayStart_->setSuffix(QStringLiteral(" 時"));
    auto* dayStartLabel = new QLabel(QStringLiteral("1日の始まり(&H):"), this);
    dayStartLabel->setBuddy(dayStart_);
    newLimit_ = new QSpinBox(this);
    newLimit_->setObjectName(QStringLiteral("dailyNewLimit"));
    newLimit_->setRange(0, 9999);
    newLimit_->setSuffix(QStringLiteral(" 件"));
    auto* limitLabel = new QLabel(QStringLiteral("1日の初めての復習の上限(&L):"), this);
    limitLabel->setBuddy(newLimit_);
    applySettings_ = new QPushButton(QStringLiteral("設定する(&A)"), this);
    applySettings_->setObjectName(QStringLiteral("applyReviewSettings"));
    settingsRow->addWidget(dayStartLabel);
    settingsRow->addWidget(dayStart_);
    settingsRow->addWidget(limitLabel);
    settingsRow->addWidget(newLimit_);
    settingsRow->addWidget(applySettings_);
    settingsRow->addStretch();
    v->addLayout(settingsRow);

    // The way out of a memory gone wrong: its judgements stay, it starts anew.
    auto* resetRow = new QHBoxLayout;
    resetKind_ = new QComboBox(this);
    resetKind_->setObjectName(QStringLiteral("resetKind"));
    // Each item carries its enum value as data, which resetPickedMemory turns back into an
    // ElementKind.
    for (history::ElementKind k : {history::ElementKind::Word, history::ElementKind::Collocation,
                                   history::ElementKind::Phrase, history::ElementKind::Clause,
                                   history::ElementKind::Sentence})
        resetKind_->addItem(elementKindNameJa(k), int(k));
    resetNo_ = new QSpinBox(this);
    resetNo_->setObjectName(QStringLiteral("resetNumber"));
    // The number shown is 1-based; resetPickedMemory subtracts 1 for the stored key.
    resetNo_->setRange(1, 999999); // counted from 1, as the element panel shows them
    resetSkill_ = new QComboBox(this);
    resetSkill_->setObjectName(QStringLiteral("resetSkill"));
    resetSkill_->addItem(QStringLiteral("聞き取り"), int(history::Skill::Listening));
    resetSkill_->addItem(QStringLiteral("読み"), int(history::Skill::Reading));
    reset_ = new QPushButton(QStringLiteral("この要素をやり直す(&R)..."), this);
    reset_->setObjectName(QStringLiteral("resetMemory"));
    auto* resetLabel = new QLabel(QStringLiteral("要素(&N):"), this);
    resetLabel->setBuddy(resetKind_);
    resetRow->addWidget(resetLabel);
    resetRow->addWidget(resetKind_);
    resetRow->addWidget(resetNo_);
    resetRow->addWidget(resetSkill_);
    resetRow->addWidget(reset_);
    resetRow->addStretch();
    v->addLayout(resetRow);

    auto* buttons = new QHBoxLayout;
    export_ = new QPushButton(QStringLiteral("CSV に書き出す(&E)..."), this);
    export_->setObjectName(QStringLiteral("exportCsv"));
    delete_ = new QPushButton(QStringLiteral("この教材の記録を消す(&D)..."), this);
    delete_->setObjectName(QStringLiteral("deleteLesson"));
    auto* close = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    buttons->addWidget(export_);
    buttons->addWidget(delete_);
    buttons->addStretch();
    buttons->addWidget(close);
    v->addLayout(buttons);

    // Switching between this lesson and all lessons rereads everything.
    connect(scope_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(export_, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteLessonHistory(); });
    connect(applySettings_, &QPushButton::clicked, this, [this] { applyReviewSettings(); });
    connect(reset_, &QPushButton::clicked, this, [this] { resetPickedMemory(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    resize(640, 720);
}

// Index 0 means this lesson, but only while a lesson id is set. Otherwise the scope is all
// lessons, which the queries receive as an empty id.
bool ProgressWindow::lessonOnly() const {
    return scope_->currentIndex() == 0 && !lessonId_.empty();
}

void ProgressWindow::setLessonOnly(bool only) {
    scope_->setCurrentIndex(only ? 0 : 1);
}

// Without a lesson id, the scope box is disabled and forced to all lessons. The delete and reset
// buttons are then disabled by refresh.
void ProgressWindow::setHistory(history::HistoryStore* store, std::string lessonId,
                                QString lessonTitle) {
    store_ = store;
    lessonId_ = std::move(lessonId);
    lessonTitle_ = std::move(lessonTitle);
    scope_->setItemText(0, lessonTitle_.isEmpty()
                               ? QStringLiteral("この教材")
                               : QStringLiteral("この教材（%1）").arg(lessonTitle_));
    scope_->setEnabled(!lessonId_.empty());
    if (lessonId_.empty()) scope_->setCurrentIndex(1);
    refresh();
}

// Button states depend only on having a store and a lesson id. Without a store, the charts are
// emptied and only a message is shown.
void ProgressWindow::refresh() {
    const bool haveStore = store_ != nullptr;
    export_->setEnabled(haveStore);
    delete_->setEnabled(haveStore && !lessonId_.empty());
    applySettings_->setEnabled(haveStore);
    reset_->setEnabled(haveStore && !lessonId_.empty());
    if (!haveStore) {
        summary_->setText(QStringLiteral("学習の記録を開けなかったため、表示できません。"));
        days_->setColumns({});
        shares_->setShares({});
        forecast_->setColumns({});
        return;
    }
    const std::string scope = lessonOnly() ? lessonId_ : std::string();
    const std::int64_t t = now();
    const int offset = utcOffsetMinutes();
    try {
        store_->flush();
        const history::ReviewSettings settings = store_->reviewSettings();
        // A value the learner is changing stays until it is set or the
        // stored one changes.
        if (!(shownSettings_ == settings) ||
            (dayStart_->value() * 60 == shownSettings_.dayStartMinutes &&
             newLimit_->value() == shownSettings_.dailyNewLimit)) {
            // Example: the stored day start is 4 h and the learner has typed 6 without setting it.
            // The stored value is unchanged and the box no longer shows it, so 6 stays.
            dayStart_->setValue(settings.dayStartMinutes / 60);
            newLimit_->setValue(settings.dailyNewLimit);
        }
        shownSettings_ = settings;
        // Today's learner day counts from the stored day-start time, and the date labels count
        // back and forward from it.
        const std::int64_t today = history::learnerDay(t, offset, settings.dayStartMinutes);
        const auto perDay = store_->judgementsPerDay(kWeeks, t, offset, scope);
        std::vector<BarColumn> dayColumns;
        int ok = 0, notOk = 0, repeats = 0;
        for (size_t i = 0; i < perDay.size(); ++i) {
            const history::DayCount& d = perDay[i];
            ok += d.ok;
            notOk += d.notOk;
            repeats += d.repeats;
            // Labelled weekly, ending at today.
            QString label;
            // Every seventh column, counted back from the last, is labelled. The last column is
            // today; one i steps back from the end has day today − (size − 1 − i).
            if ((perDay.size() - 1 - i) % 7 == 0)
                label = dayLabel(today - std::int64_t(perDay.size() - 1 - i));
            dayColumns.push_back({d.ok, d.notOk, label, d.repeats});
        }
        days_->setColumns(std::move(dayColumns));
        shares_->setShares(store_->okShareByKind(scope));
        const auto due = store_->dueForecast(t, offset, scope);
        std::vector<BarColumn> dueColumns;
        int dueTotal = 0;
        // Day 0 is labelled "今日", even days by date, and odd days are left blank to avoid
        // crowding.
        for (int i = 0; i < 14; ++i) {
            dueTotal += due[size_t(i)];
            QString label =
                i == 0 ? QStringLiteral("今日") : (i % 2 == 0 ? dayLabel(today + i) : QString());
            dueColumns.push_back({due[size_t(i)], 0, label});
        }
        forecast_->setColumns(std::move(dueColumns));
        // The totals are summed over the same per-day figures the chart shows. Today's reviews are
        // due[0].
        summary_->setText(
            QStringLiteral("直近%1週間の判定: %2回（OK %3回・Not %4回・数えないくり返し %5回）\n"
                           "今日の復習: %6件　14日間の復習: %7件　（1日は %8時に始まります）")
                .arg(kWeeks)
                .arg(ok + notOk)
                .arg(ok)
                .arg(notOk)
                .arg(repeats)
                .arg(due[0])
                .arg(dueTotal)
                .arg(settings.dayStartMinutes / 60));
    } catch (const history::HistoryError& e) {
        // A read error replaces only the summary. Charts filled before the throw keep their new
        // columns; the others keep their old ones.
        summary_->setText(QStringLiteral("学習の記録を読めませんでした。\n") +
                          historyErrorText(e.text()));
    }
}

// Nothing happens without a store or when the picker returns an empty path, such as a cancelled
// dialog. The export uses the same scope as the charts.
void ProgressWindow::exportCsv() {
    if (!store_) return;
    const QString path = pickExportPath ? pickExportPath() : QString();
    if (path.isEmpty()) return;
    store_->flush();
    // The history keeps hashes and numbers; the title and the texts come from
    // the open lesson, so only its rows carry them.
    history::HistoryStore::CsvLabels labels;
    // The title is copied when the labels are made. Rows of any other lesson get empty title and
    // text, as do all rows when no lesson id is set.
    labels.lessonTitle = [this, title = lessonTitle_.toStdString()](const std::string& id) {
        return !lessonId_.empty() && id == lessonId_ ? title : std::string();
    };
    labels.elementText = [this](const std::string& id, history::ElementKind kind, int no) {
        // Element texts come from the elementText member only when it is set.
        return elementText && !lessonId_.empty() && id == lessonId_ ? elementText(kind, no)
                                                                    : std::string();
    };
    const history::ErrorText err = store_->exportCsvToFile(
        path.toStdString(), lessonOnly() ? lessonId_ : std::string(), labels);
    // An empty error text means the file was written.
    if (err.empty()) {
        tell(QStringLiteral("学習の記録を書き出しました。\n%1").arg(path));
    } else {
        tell(historyErrorText(err));
    }
}

void ProgressWindow::deleteLessonHistory() {
    if (!store_ || lessonId_.empty()) return;
    const QString name = lessonTitle_.isEmpty() ? QStringLiteral("この教材") : lessonTitle_;
    // Nothing is deleted unless the learner answers Yes; No is the default button.
    if (!confirm(QStringLiteral("「%1」の判定の記録と復習の予定をすべて消します。\n"
                                "消した記録は元に戻せません。消しますか？")
                     .arg(name)))
        return;
    // The store reports through a callback. QPointer turns it into a no-op if the dialog has been
    // destroyed by the time the callback runs.
    QPointer<ProgressWindow> self(this);
    store_->deleteLesson(lessonId_, [self](const history::DeleteReport& r) {
        if (!self) return;
        // Refresh first, so the charts already show the result behind the message box.
        self->refresh();
        if (r.done) {
            self->tell(QStringLiteral("判定の記録を %1 件消しました。").arg(r.judgementsDeleted));
            // onLessonDeleted is called only after a successful delete, and only if it is set.
            if (self->onLessonDeleted) self->onLessonDeleted();
        } else {
            self->tell(historyErrorText(r.error));
        }
    });
}

} // namespace svk

namespace svk {

void ProgressWindow::applyReviewSettings() {
    if (!store_) return;
    history::ReviewSettings s;
    // Hours to minutes, e.g. 4 in the spin box becomes 240.
    s.dayStartMinutes = dayStart_->value() * 60;
    s.dailyNewLimit = newLimit_->value();
    QPointer<ProgressWindow> self(this);
    store_->setReviewSettings(s, [self](const history::ErrorText& e) {
        if (!self) return;
        // Refreshing after the store answers makes shownSettings_ match the stored settings, so
        // the spin boxes follow them again.
        self->refresh();
        if (!e.empty()) self->tell(historyErrorText(e));
    });
}

void ProgressWindow::resetPickedMemory() {
    if (!store_ || lessonId_.empty()) return;
    // The key names this lesson, the chosen kind, the zero-based element number (1 shown becomes
    // 0) and the chosen skill.
    const history::MemoryKey key{
        {lessonId_, history::ElementKind(resetKind_->currentData().toInt()), resetNo_->value() - 1},
        history::Skill(resetSkill_->currentData().toInt())};
    // The question shows the number as the learner typed it, 1-based.
    if (!confirm(QStringLiteral("%1 %2 の%3の復習の予定をやり直します。\n"
                                "判定の記録は残りますが、次に判定するまで復習に出ません。"
                                "やり直しますか？")
                     .arg(resetKind_->currentText())
                     .arg(resetNo_->value())
                     .arg(resetSkill_->currentText())))
        return;
    QPointer<ProgressWindow> self(this);
    store_->resetMemory(key, [self](const history::ErrorText& e) {
        if (!self) return;
        self->refresh();
        if (!e.empty()) self->tell(historyErrorText(e));
    });
}

} // namespace svk
