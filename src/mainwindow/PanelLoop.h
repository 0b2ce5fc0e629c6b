// The loop row of the element panel: "繰り返し (L)" plays the panel's
// element round after round, A and B take an element's start and end (or
// seconds typed in) and "A-B 繰り返し (K)" loops that stretch of the
// recording. The rounds follow the loop settings; a timer waits out the
// pause; Esc stops the loop while it runs, and any other sound ends it.
#pragma once

#include "model/LessonModel.h"
#include "runner/LoopRunner.h"
#include "runner/LoopSpan.h"

#include <QString>
#include <QTimer>

#include <optional>

class TWavOut;
class TElementPanel;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TPanelLoop {
public:
    TPanelLoop(TWavOut& window, TDorBase& model, TElementPanel& panel);
    // Makes the row's controls in the panel (when the panel's controls are
    // made); until then they are null and only Esc can reach the loop.
    void buildRow(QWidget* panel);

    // What the next loop follows; the settings dialog edits it in place.
    svk::LoopSettings& settings() { return settings_; }

    // The presses of the row.
    void loopElement();
    void loopSpan();
    void setAFromElement();
    void setBFromElement();
    // Esc: true when a loop ran and stopped.
    bool stop();
    // A round's sound played to its end (a completion with kFlagLoopRound).
    void roundDone() { loop_.roundDone(); }
    // Every play request: one that is not a round of the loop ends it.
    void soundRequested(int32_t flags);

    const svk::LoopRunner& runner() const { return loop_; }
    // The stretch A to B as typed; shows what is wrong and gives nothing
    // when it cannot be played.
    std::optional<svk::RecordingSpan> typedSpan() const;

    QPushButton* btLoop = nullptr;
    QLabel* lbA = nullptr;
    QLineEdit* edA = nullptr;
    QPushButton* btA = nullptr;
    QLabel* lbB = nullptr;
    QLineEdit* edB = nullptr;
    QPushButton* btB = nullptr;
    QPushButton* btLoopAB = nullptr;
    QLabel* lbState = nullptr;

private:
    bool playRound(double speed);
    // The current element's start or end in seconds; nothing (and said so)
    // when the panel has no element.
    std::optional<double> elementTime(bool end) const;
    void showState();

    TWavOut& w_;
    TDorBase& m_;
    TElementPanel& panel_;
    svk::LoopSettings settings_;
    QTimer pause_;
    bool spanLoop_ = false;
    svk::RecordingSpan span_;
    svk::LoopRunner loop_;
};

// "2/3回 0.75×", or "4回目 1.00×" for a loop until stopped; in the pause
// "休み→3/3回", the round to come. Empty when no loop runs.
QString loopStateText(const svk::LoopRunner& loop);
