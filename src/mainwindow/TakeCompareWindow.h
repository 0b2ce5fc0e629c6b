// The comparison of a learner's take with the model, by eye: both as
// waveforms and pitch curves on the model's time axis (the take time-warped
// onto it), the model's words marked, and the timing of every word in the
// take ("遅い 120 ms", "早い 40 ms"), the average, and the words not heard.
// The work runs on the worker of the module saruvok-compare (opened at the
// first comparison or warm-up and kept), so the player's start maps none
// of its libraries; a module that cannot be opened gives a Japanese message
// with the reason below it.
#pragma once

#include "takecompare/TakeComparison.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>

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

class TakeCompareWindow : public QWidget {
    Q_OBJECT
public:
    explicit TakeCompareWindow(QWidget* parent = nullptr);
    ~TakeCompareWindow() override;

    // Shows the window and starts the comparison; returns at once. A newer
    // call replaces a comparison still under way.
    void showComparison(svk::takes::CompareInput input);

    bool busy() const { return m_busy; }
    // What the window says: the status line, and the timing list as lines.
    QString messageText() const;
    QStringList timingLines() const;
    const svk::takes::TakeComparison& comparison() const { return m_result; }

signals:
    // The comparison (or its failure) is on screen.
    void comparisonShown();

private:
    // Why a comparison shows no result; the window words it in Japanese.
    enum class Failure { None, ModuleMissing, ComparisonFailed };
    void present(uint64_t generation, svk::takes::TakeComparison result, Failure failure,
                 QString detail);

    QLabel* m_title;
    QLabel* m_message;
    QLabel* m_detail;
    TakeComparePlot* m_plot;
    QTreeWidget* m_list;
    QLabel* m_summary;
    svk::takes::CompareInput m_input;
    svk::takes::TakeComparison m_result;
    uint64_t m_generation = 0;
    bool m_busy = false;
};

// "遅い 120 ms", "早い 40 ms", "ずれなし" (under 5 ms).
QString offsetText(double ms);

} // namespace svk
