// What the drill shows: the interface through which the lesson runner sets the
// captions, panel colours, memos, guide text, position label, face pictures,
// level panel and enabled states of the main window (and the cluster box of
// the settings dialog). The main window implements it; tests and svk-tool use
// svk::StateView.
//
// Every text handed over or read back is in the lesson's code page (CP932
// bytes), as the model holds its texts; the view decodes it for display.
// The captions the runner writes itself ("Start", "Not", ...) are ASCII.
#pragma once

#include "runner/DictationCompare.h"

#include <cstdint>
#include <string>

namespace svk {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Panel behind the button to press / behind the other button.
inline constexpr Rgb kPanelGreen{136, 255, 68};
inline constexpr Rgb kPanelGrey{221, 221, 221};
// Memo showing texts / memo at rest.
inline constexpr Rgb kMemoWhite{255, 255, 255};
inline constexpr Rgb kMemoGrey{221, 221, 221};

// The face pictures in gbFace: none, the ear (listen), the mouth (speak).
enum class FacePicture { None, Ear, Mouth };

// A run through a cluster up to its last lesson: what was judged and how long
// it took. `title` is in the lesson's code page.
struct ClusterSummary {
    int32_t cluster = 0;      // LsnClstNw of the cluster run
    int32_t clusterCount = 0; // LsnClstCt
    std::string title;        // the cluster's title
    int32_t judged = 0, ok = 0, notOk = 0;
    int64_t seconds = 0; // from the first press of the run to its end
    bool hasNextCluster() const { return cluster + 1 < clusterCount; }
    bool operator==(const ClusterSummary&) const = default;
};

class RunnerView {
public:
    virtual ~RunnerView() = default;

    // btVPok and btVPnot. The captions are only shown: what a press does is
    // the runner's own state (DrillStep, NotRole).
    virtual void setOkCaption(const std::string& text) = 0;
    virtual void setNotCaption(const std::string& text) = 0;
    // btSkL and btSkH ("Again(L)", "Again(H)" or both empty).
    virtual void setAgainCaptions(const std::string& low, const std::string& high) = 0;

    // btVPokBk1 and btVPnotBk1.
    virtual void setOkPanelColor(Rgb colour) = 0;
    virtual void setNotPanelColor(Rgb colour) = 0;

    // mmLesson1 (question) and mmLesson2 (answer): whole text and background.
    virtual void setQuestionMemo(const std::string& text) = 0;
    virtual void setQuestionMemoColor(Rgb colour) = 0;
    virtual void setAnswerMemo(const std::string& text) = 0;
    virtual void setAnswerMemoColor(Rgb colour) = 0;

    // edLsnLesson.
    virtual void setGuideText(const std::string& text) = 0;
    // lbLessonNo.
    virtual void setPositionLabel(const std::string& text) = 0;
    // imgEar / imgMouth.
    virtual void setFace(FacePicture face) = 0;

    // pnSkLv and its radio buttons: 'L', 'M' or 'H' for the selected one.
    virtual void setLevelPanelVisible(bool visible) = 0;
    virtual char selectedLevel() const = 0;

    // btVPnextSection ("> >") and btElmNext ("＞").
    virtual void setNextSectionEnabled(bool enabled) = 0;
    virtual void setNextBlockEnabled(bool enabled) = 0;

    // The main window's caption.
    virtual void setWindowCaption(const std::string& text) = 0;
    // The settings dialog: edLsnClstNw ("3") and lbLsnClstCt ("/5").
    virtual void setClusterBox(const std::string& number, const std::string& countLabel) = 0;

    // The annotation window (the sentence's explanation comment).
    virtual void showAnnotation(const std::string& comment) = 0;
    // OK with no lesson loaded, or Not offering another lesson: the open-file dialog.
    virtual void openLessonByDialog() = 0;
    // A sound the lesson asks for is longer than a sound may be and was not
    // played; `detail` names the element and the length. The drill goes on.
    virtual void reportSoundRefused(const std::string& detail) { (void)detail; }
    // A question or answer could not be made at its speed and played at 1.0
    // instead; `detail` says why (English). Said once, not at every sound.
    virtual void reportStretchFailure(const std::string& detail) { (void)detail; }
    // The last lesson of a cluster is done: the summary, with the next cluster
    // offered when there is one (LessonRunner::startNextCluster takes it).
    virtual void showClusterSummary(const ClusterSummary& summary) { (void)summary; }

    // The dictation box in the question memo's place: opened empty with the
    // keyboard focus, what the learner typed (UTF-8), the marks of the check
    // with the replays before it, and closed again.
    virtual void openDictation() {}
    virtual std::string dictationText() const { return {}; }
    virtual void showDictationResult(const DictationResult& result, int replays) {
        (void)result;
        (void)replays;
    }
    virtual void closeDictation() {}
};

} // namespace svk
