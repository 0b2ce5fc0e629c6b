// The comparison of a learner's take with the model, by eye: both as
// waveforms and pitch shapes (semitones from each voice's median) on the
// model's time axis (the take time-warped onto it), the model's words
// marked, and the timing of every word against the model's rhythm once the
// learner's starting delay is taken out (or, as the learner chooses, from
// the turn's start), the pauses, the speed and the rhythm measure. It opens
// beside the main window (or docked under it), never takes the keys from
// the drill, and keeps its place.
// The work runs on the worker of the module saruvok-compare (opened at the
// first comparison or warm-up and kept), so the player's start maps none
// of its libraries; a module that cannot be opened gives a Japanese message
// with the reason below it.
#pragma once

#include "mainwindow/WindowPlace.h"
#include "takecompare/TakeComparison.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <limits>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QTreeWidget;

namespace svk {

// Where the module is looked for; by default the run-time module folders
// (the executable's own folder, then <prefix>/<libdir>/saruvok).
void setTakeCompareModuleFolders(QStringList folders);
// Opens the module and loads the recognizer on the module's worker, so the first
// comparison does not wait for them; for when recording is switched on.
void warmUpTakeComparison();
// Aligns the model of a coming take on the module's worker (its words are then
// ready when the take ends); for the start of a silent turn. input.take is
// not read.
void prepareTakeComparison(svk::takes::CompareInput input);

class TakeComparePlot;
class TakeTrendPlot;

// One kept take of the element shown, for the takes list.
struct TakeListRow {
    int64_t timeMs = 0; // when it was recorded (names its file)
    bool kept = false;  // its sound is still kept (else only its rhythm is, for the trend)
    int lengthMs = -1;  // -1: unknown
    double startDelayMs = std::numeric_limits<double>::quiet_NaN();
    double rhythmMs = std::numeric_limits<double>::quiet_NaN(); // the rhythm measure
};

class TakeCompareWindow : public QWidget {
    Q_OBJECT
public:
    explicit TakeCompareWindow(QWidget* parent = nullptr);
    ~TakeCompareWindow() override;

    // Shows the window and starts the comparison; returns at once. A newer
    // call replaces a comparison still under way.
    void showComparison(svk::takes::CompareInput input);

    bool busy() const { return m_busy; }
    // Word times from the turn's start instead of against the rhythm.
    void setAbsolute(bool on);
    bool absolute() const;
    // Where the window goes: beside the main window or under it; the place
    // the learner last gave it, as text for the settings (placeToText).
    void setPlace(WindowPlace place);
    WindowPlace place() const { return m_place; }
    QString placeText() const;
    void restorePlace(const QString& text);
    // Shown without the keys, where it was last, or placed by the main window.
    void showBesideDrill();
    // The element's kept takes, oldest first; `current` is the one shown.
    void setTakeList(std::vector<TakeListRow> rows, int64_t current);
    const std::vector<TakeListRow>& takeList() const { return m_takeRows; }
    // The input of the comparison shown (without its sounds).
    const svk::takes::CompareInput& input() const { return m_input; }
    // What the window says: the status line, and the timing list as lines.
    QString messageText() const;
    QStringList timingLines() const;
    const svk::takes::TakeComparison& comparison() const { return m_result; }

signals:
    // The comparison (or its failure) is on screen.
    void comparisonShown();
    // The learner moved the window or chose another place.
    void placeChanged();
    // A kept take is to be heard: alone, or with the model (left/right).
    void playStoredTake(qint64 timeMs, bool withModel);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Why a comparison shows no result; the window words it in Japanese.
    enum class Failure { None, ModuleMissing, ComparisonFailed };
    void present(uint64_t generation, svk::takes::TakeComparison result, Failure failure,
                 QString detail);
    void fillList();
    void placeNow();
    void rememberFrame();

    QLabel* m_title;
    QLabel* m_message;
    QLabel* m_detail;
    TakeComparePlot* m_plot;
    QTreeWidget* m_list;
    QLabel* m_summary;
    QCheckBox* m_absolute;
    QTreeWidget* m_takes;
    TakeTrendPlot* m_trend;
    std::vector<TakeListRow> m_takeRows;
    QComboBox* m_placeBox;
    WindowPlace m_place = WindowPlace::Beside;
    QRect m_frame;          // where the learner left it; empty: placed by the main window
    bool m_placing = false; // the window moves itself: not the learner's place
    svk::takes::CompareInput m_input;
    svk::takes::TakeComparison m_result;
    uint64_t m_generation = 0;
    bool m_busy = false;
};

} // namespace svk
