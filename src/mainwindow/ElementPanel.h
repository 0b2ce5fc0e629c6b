// The element play panel of the main window: step through sentences,
// clauses, phrases, collocations and words, play one plain or overlapped,
// change the overlap percentage and the speed. It also owns the pair of mix
// buffers through which every mixed sound (the drill's too) goes to the player.
// The window makes the panel's controls only when it is first unfolded; until
// then this keeps what they would show and hands it to them when they come.
#pragma once
#include "mainwindow/PanelLoop.h"
#include "mainwindow/StretchModulePort.h"
#include "model/LessonModel.h"
#include "runner/HeadlessElementPanel.h"
#include "runner/RunnerPorts.h"

#include <QString>

#include <memory>

class TWavOut;
class QLineEdit;
class QRadioButton;

class TElementPanel : public svk::ElementPanel {
public:
    TElementPanel(TWavOut& window, TDorBase& model, svk::RunnerPlayer& player);
    ~TElementPanel();
    TElementPanel(const TElementPanel&) = delete;
    TElementPanel& operator=(const TElementPanel&) = delete;

    // Drill-facing operations: the headless panel's, mirrored into the widgets.
    void setOverlap(bool enabled, double percent) override;
    void selectElement(int32_t tp, int32_t no) override;
    bool allocMixBuf(uint32_t bytes) override { return core_.allocMixBuf(bytes); }
    char* mixBuffer() override { return core_.mixBuffer(); }
    uint32_t mixSize() const override { return core_.mixSize(); }
    void toggleMixSlot() override { core_.toggleMixSlot(); }
    svk::MixBufferPair& buffers() { return core_.buffers(); }
    svk::HeadlessElementPanel& core() { return core_; }

    // Panel operations.
    void showElement(int32_t type, int32_t index);
    void selectPlayElement(int32_t type, int32_t index);
    void showElementNos();
    void playElement();
    int32_t checkedElementType() const;
    int32_t enteredElementNo() const; // throws when the box holds no integer
    void playEnteredElement();

    // Presses: "－", "＝", "＋" of a kind (type code 2..6) and the overlap buttons.
    void decClick(int32_t type);
    void playClick(int32_t type);
    void incClick(int32_t type);
    void overlapStepClick(double step); // +20, -20 or 0

    // The file name box and the overlap box, shown once the controls are made.
    void showLoadedFile(const QString& path);
    void showOverlapPercent(double percent);

    // Count of elements of a kind (0 for other codes).
    int32_t countOf(int32_t type) const;

    // The loop row (built with the panel) and what its rounds play.
    TPanelLoop& loop() { return *loop_; }
    // The one place a loop round's speed takes effect before the round plays.
    void applyRoundSpeed(double speed) { roundSpeed_ = speed; }
    double roundSpeed() const { return roundSpeed_; }
    // A round of the current element or of a stretch of the recording; false
    // when nothing plays (a sound too long to play is said).
    bool playLoopElement();
    bool playLoopSpan(const svk::RecordingSpan& span);
    void stopLoopSound() { player_.woStop(); }
    // The speed of the panel's plays (0.5 to 1.5 in steps of 0.05), shown
    // under the panel; `[` and `]` step it.
    void setSpeed(double speed);
    double speed() const { return core_.speed(); }
    void speedStepClick(int direction); // -1 slower, +1 faster

private:
    void setUpSpeed();
    // The controls were made: wire them and show what was kept for them.
    void controlsBuilt();
    bool built() const;
    QString overlapBoxText() const;
    void setOverlapBoxText(const QString& text);
    bool overlapTicked() const;
    int32_t currentOf(int32_t type) const; // the model's current element of a kind
    // The speed of a loop's round in hundredths.
    int loopRoundPercent() const;

    QLineEdit* boxOf(int32_t type) const;
    QRadioButton* radioOf(int32_t type) const;
    int32_t boxNumber(int32_t type) const; // the integer in a kind's box; throws when invalid

    TWavOut& w_;
    TDorBase& m_;
    svk::RunnerPlayer& player_;
    svk::HeadlessElementPanel core_;
    double roundSpeed_ = 1.0;
    std::unique_ptr<TPanelLoop> loop_;
    StretchModulePort stretchPort_;
    // What the controls show while they are not made yet.
    int32_t checkedType_ = 2; // the word
    QString overlapBox_ = QStringLiteral("75.0");
    bool overlapTicked_ = true;
    QString elementText_;
    QString loadedFile_;
};

// "%3.1f" of a percentage, e.g. "75.0" or "100.0".
QString formatOverlap(double percent);
// What the learner reads when a sound could not be made at its speed and
// played at 1.0 instead: Japanese, then the detail.
QString stretchFailureText(const QString& detail);
// The speed's caption: "速さ 0.75×".
QString speedCaption(double speed);
