// The progress view "学習の記録": pictures of the judgement history (the
// judgements per learner's day with OK, Not and the repeats that did not count
// stacked, the share of OK per element kind, the reviews due on each of the
// next 14 days), a summary line of numbers, the review's own settings (the
// hour the day starts, the daily limit of first reviews), the learner's reset
// of one element's memory, and the export of the history as CSV and the
// deleting of one lesson's history.
//
// The pictures are painted with QPainter: three plain bar charts need no
// chart library, and the window adds nothing to the program's start-up or its
// package dependencies.
#pragma once

#include "history/HistoryStore.h"

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace svk {

// One column of a bar chart: up to three stacked values and its label.
struct BarColumn {
    int lower = 0; // OK, or the single value
    int upper = 0; // Not, stacked on top
    QString label; // shown under the column (may be empty)
    int extra = 0; // repeats, stacked on top of both
};

// A bar chart of columns with one or two stacked values.
class BarChart : public QWidget {
public:
    BarChart(QString lowerName, QColor lowerColour, QString upperName, QColor upperColour,
             QWidget* parent = nullptr);
    void setColumns(std::vector<BarColumn> columns);
    // The name and colour of the third value (none until set).
    void setExtra(QString name, QColor colour);
    const std::vector<BarColumn>& columns() const { return columns_; }
    QSize sizeHint() const override { return {520, 170}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString lowerName_, upperName_, extraName_;
    QColor lowerColour_, upperColour_, extraColour_;
    std::vector<BarColumn> columns_;
};

// Horizontal bars: the share of OK of each element kind.
class ShareChart : public QWidget {
public:
    explicit ShareChart(QWidget* parent = nullptr) : QWidget(parent) {}
    void setShares(std::vector<history::KindShare> shares);
    const std::vector<history::KindShare>& shares() const { return shares_; }
    QSize sizeHint() const override { return {520, 130}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<history::KindShare> shares_;
};

// The Japanese name of an element kind ("単語", "文", ...).
QString elementKindNameJa(history::ElementKind k);

class ProgressWindow : public QDialog {
public:
    static constexpr int kWeeks = 4;

    explicit ProgressWindow(QWidget* parent = nullptr);

    // The history (null: none could be opened), the open lesson's hash (empty:
    // none, or not known yet) and its title; then shows the numbers anew.
    void setHistory(history::HistoryStore* store, std::string lessonId, QString lessonTitle);
    // Reads the history again and repaints.
    void refresh();

    // Tests and the program may replace these.
    std::function<std::int64_t()> now;            // ms since the epoch
    std::function<int()> utcOffsetMinutes;        // the learner's offset from UTC
    std::function<QString()> pickExportPath;      // a save dialog; empty: cancelled
    std::function<bool(const QString&)> confirm;  // a yes/no question
    std::function<void(const QString&)> tell;     // a message box
    // After the open lesson's history was deleted.
    std::function<void()> onLessonDeleted;
    // The open lesson's English text of an element (UTF-8), for the CSV;
    // unset or empty when not known.
    std::function<std::string(history::ElementKind, int elementNo)> elementText;

    // Whether the numbers are of the open lesson only (else of every lesson).
    bool lessonOnly() const;
    void setLessonOnly(bool only);

    void exportCsv();
    void deleteLessonHistory();
    // Stores the hour and the limit shown in the settings row.
    void applyReviewSettings();
    // Resets the memory picked in the reset row, when confirmed.
    void resetPickedMemory();

    // The widgets, for the tests.
    QLabel* summary() const { return summary_; }
    BarChart* dayChart() const { return days_; }
    ShareChart* shareChart() const { return shares_; }
    BarChart* forecastChart() const { return forecast_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* deleteButton() const { return delete_; }
    QSpinBox* dayStartHour() const { return dayStart_; }
    QSpinBox* dailyNewLimit() const { return newLimit_; }
    QComboBox* resetKind() const { return resetKind_; }
    QSpinBox* resetNumber() const { return resetNo_; }
    QComboBox* resetSkill() const { return resetSkill_; }

private:
    history::HistoryStore* store_ = nullptr;
    std::string lessonId_;
    QString lessonTitle_;
    QComboBox* scope_ = nullptr;
    QLabel* summary_ = nullptr;
    BarChart* days_ = nullptr;
    ShareChart* shares_ = nullptr;
    BarChart* forecast_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* delete_ = nullptr;
    history::ReviewSettings shownSettings_{-1, -1}; // as last shown
    QSpinBox* dayStart_ = nullptr;
    QSpinBox* newLimit_ = nullptr;
    QPushButton* applySettings_ = nullptr;
    QComboBox* resetKind_ = nullptr;
    QSpinBox* resetNo_ = nullptr;
    QComboBox* resetSkill_ = nullptr;
    QPushButton* reset_ = nullptr;
};

} // namespace svk
