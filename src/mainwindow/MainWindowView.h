// The drill's view of the main window: captions, panel colours, memos, guide
// text, position label, face, level panel and navigation states, with the
// lesson texts (code page 932) decoded for display.
#pragma once
#include "runner/RunnerView.h"

#include <functional>

class TWavOut;
class Tf_svk_cm;
class ClusterSummaryDialog;
class QString;

class TWavOutView : public svk::RunnerView {
public:
    TWavOutView(TWavOut& window, Tf_svk_cm& annotation) : w_(window), cm_(annotation) {}

    void setOkCaption(const std::string& text) override;
    void setNotCaption(const std::string& text) override;
    void setAgainCaptions(const std::string& low, const std::string& high) override;
    void setOkPanelColor(svk::Rgb colour) override;
    void setNotPanelColor(svk::Rgb colour) override;
    void setQuestionMemo(const std::string& text) override;
    void setQuestionMemoColor(svk::Rgb colour) override;
    void setAnswerMemo(const std::string& text) override;
    void setAnswerMemoColor(svk::Rgb colour) override;
    void setGuideText(const std::string& text) override;
    void setPositionLabel(const std::string& text) override;
    void setFace(svk::FacePicture face) override;
    void setLevelPanelVisible(bool visible) override;
    char selectedLevel() const override;
    void setNextSectionEnabled(bool enabled) override;
    void setNextBlockEnabled(bool enabled) override;
    void setWindowCaption(const std::string& text) override;
    void setClusterBox(const std::string& number, const std::string& countLabel) override;
    void showAnnotation(const std::string& comment) override;
    void openLessonByDialog() override;
    void reportSoundRefused(const std::string& detail) override;
    void reportStretchFailure(const std::string& detail) override;
    void showClusterSummary(const svk::ClusterSummary& summary) override;
    void openDictation() override;
    std::string dictationText() const override;
    void showDictationResult(const svk::DictationResult& result, int replays) override;
    void closeDictation() override;
    // The summary's dialog, made at the first summary (null before).
    ClusterSummaryDialog* summaryDialog() const { return summary_; }

    // Wired by the program: the settings dialog's cluster box, the open dialog.
    std::function<void(const std::string&, const std::string&)> onClusterBox;
    std::function<void()> onOpenLessonByDialog;
    // The summary's next cluster; and what the review has due next, worded
    // for the summary (empty: nothing said).
    std::function<void()> onNextCluster;
    std::function<QString()> dueNextText;

private:
    TWavOut& w_;
    Tf_svk_cm& cm_;
    ClusterSummaryDialog* summary_ = nullptr;
};
