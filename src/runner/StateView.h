// An in-memory RunnerView: keeps everything the drill shows, for svk-tool
// and the tests.
#pragma once

#include "runner/RunnerView.h"

#include <optional>
#include <string>
#include <vector>

namespace svk {

// Each override only stores its argument in a public field, counts the call or appends to a list,
// so a test drives the runner and then reads the fields to see what the drill would show.
class StateView : public RunnerView {
public:
    // The defaults stand for the screen before any call: the OK caption reads "Load" and both
    // panels are grey.
    std::string ok = "Load", notCap, againL, againH;
    Rgb okPanel = kPanelGrey, notPanel = kPanelGrey;
    std::string question, answer;
    Rgb questionColor = kMemoGrey, answerColor = kMemoGrey;
    // position starts as "00/00" and clusterCount as "/0", the labels shown before any lesson is
    // loaded.
    std::string guide, position = "00/00";
    FacePicture face = FacePicture::None;
    bool levelPanelVisible = false;
    // The runner reads this through selectedLevel(), and no override ever writes it, so a test
    // sets the field itself to choose a level.
    char level = 'M'; // the selected radio button
    bool nextSectionEnabled = true, nextBlockEnabled = true;
    std::string windowCaption, clusterNumber, clusterCount = "/0";
    std::string annotation;
    // Counts calls of openLessonByDialog(); no dialog is opened.
    int openDialogCount = 0;
    std::vector<ClusterSummary> summaries; // every end-of-cluster summary shown
    std::vector<std::string> stretchFailures; // every failed speed said, in English
    // The dictation box: open, what is typed in it (the test types), and the
    // marks shown after the check with the replays counted.
    bool dictationOpen = false;
    std::string typed;
    std::optional<DictationResult> dictationResult;
    int dictationReplays = 0;

    void setOkCaption(const std::string& t) override { ok = t; }
    void setNotCaption(const std::string& t) override { notCap = t; }
    void setAgainCaptions(const std::string& l, const std::string& h) override {
        againL = l;
        againH = h;
    }
    void setOkPanelColor(Rgb c) override { okPanel = c; }
    void setNotPanelColor(Rgb c) override { notPanel = c; }
    void setQuestionMemo(const std::string& t) override { question = t; }
    void setQuestionMemoColor(Rgb c) override { questionColor = c; }
    void setAnswerMemo(const std::string& t) override { answer = t; }
    void setAnswerMemoColor(Rgb c) override { answerColor = c; }
    void setGuideText(const std::string& t) override { guide = t; }
    void setPositionLabel(const std::string& t) override { position = t; }
    void setFace(FacePicture f) override { face = f; }
    void setLevelPanelVisible(bool v) override { levelPanelVisible = v; }
    // Returns whatever the test last stored in level.
    char selectedLevel() const override { return level; }
    void setNextSectionEnabled(bool e) override { nextSectionEnabled = e; }
    void setNextBlockEnabled(bool e) override { nextBlockEnabled = e; }
    void setWindowCaption(const std::string& t) override { windowCaption = t; }
    void setClusterBox(const std::string& n, const std::string& c) override {
        clusterNumber = n;
        clusterCount = c;
    }
    void showAnnotation(const std::string& c) override { annotation = c; }
    void openLessonByDialog() override { ++openDialogCount; }
    // Appended rather than replaced, so a test can check every summary in the order it was shown.
    void showClusterSummary(const ClusterSummary& s) override { summaries.push_back(s); }
    void reportStretchFailure(const std::string& detail) override {
        stretchFailures.push_back(detail);
    }
    // Opening clears what was typed and any earlier result, so a test must fill typed after
    // openDictation(), not before.
    void openDictation() override {
        dictationOpen = true;
        typed.clear();
        dictationResult.reset();
    }
    // Hands back whatever the test put in typed.
    std::string dictationText() const override { return typed; }
    // Replaces any earlier result and stores the replay count as passed.
    void showDictationResult(const DictationResult& r, int replays) override {
        dictationResult = r;
        dictationReplays = replays;
    }
    // Closing drops the result but keeps typed and dictationReplays, so they can still be checked
    // afterwards.
    void closeDictation() override {
        dictationOpen = false;
        dictationResult.reset();
    }
};

} // namespace svk
