// The learner's takes in the player: the take session over the player's
// port, the recording input and the takes store (in the per-user data
// folder beside the history); the menu "録音(&R)" with the keys to hear a
// take beside its model; the element panel's record button; the Japanese
// notices; and the seam through which the comparison view is shown.
#pragma once

#include "audio/InputDevice.h"
#include "audio/TakeRecorder.h"
#include "takes/RecordingSettings.h"
#include "takes/TakeSession.h"
#include "takes/TakeStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMainWindow;
class TWaveOutPl;

namespace svk {

class TakesWiring : public QObject {
public:
    struct Parts {
        QMainWindow& window;
        TDorBase& model;
        TWaveOutPl& player; // tells when a request was first heard
        RunnerPlayer& port; // plays the comparisons
        std::unique_ptr<InputDevice> input;
        QString folder; // the per-user data folder (ending in '/'); takes go to "takes/"
        std::function<std::string()> lessonHash;
    };

    explicit TakesWiring(Parts parts);
    ~TakesWiring() override;

    // The settings as the learner set them (the dialog, the menu).
    void setSettings(const takes::RecordingSettings& s);
    // Where the menu's on/off switch saves a change (the settings dialog).
    std::function<void(const takes::RecordingSettings&)> saveSettings;

    // Hooks of the player's port and completions.
    void requestStarting(int32_t flags, uint32_t bytes) { session_->requestStarting(flags, bytes); }
    void requestEnded(int32_t flags);
    void lessonLoaded();

    // The element panel's record button: how the panel plays its element.
    std::function<void()> playPanelElement;
    void recordElement();

    // What the menu does.
    void playModelThenTake();
    void playModelLeftTakeRight();
    void showComparison();
    // The newest kept take of the open lesson becomes the last take (once
    // its content hash is known), when no take was made since it opened.
    void restoreNewestTake();
    // A kept take, heard alone or with its model (left/right); it becomes
    // the last take. Says so when it cannot be read.
    void playStoredTake(const takes::TakeKey& key, const takes::StoredTake& take, bool withModel);

    // The comparison view; the app plugs the comparison window in here.
    // showCompare: the menu asks for it (open and raise it); offerCompare: a
    // take has ended (show it beside the drill, without taking the keys).
    std::function<void(takes::CompareInput)> showCompare;
    std::function<void(takes::CompareInput)> offerCompare;
    // The comparison's preparation: warmUpCompare when recording is switched
    // on (the recognizer loads before the first take ends), prepareCompare
    // when a take begins (its model and words, no samples yet).
    std::function<void()> warmUpCompare;
    std::function<void(const takes::CompareInput&)> prepareCompare;
    // Messages for the learner (a box, shown once the current step is done;
    // tests record them instead).
    std::function<void(const QString&)> tell;

    takes::TakeSession& session() { return *session_; }
    takes::TakeStore& store() { return store_; }
    QAction* recordTakesAction() const { return recordTakes_; }
    QAction* recordElementAction() const { return recordElement_; }
    QAction* modelThenTakeAction() const { return modelThenTake_; }
    QAction* modelLeftTakeRightAction() const { return leftRight_; }
    QAction* compareAction() const { return compare_; }

private:
    void buildMenu();
    void updateActions();
    void notify(takes::TakeNotice n, const std::string& detail);

    QMainWindow& w_;
    takes::RecordingSettings settings_;
    TakeRecorder recorder_;
    takes::TakeStore store_;
    std::unique_ptr<takes::TakeSession> session_;
    QAction* recordTakes_ = nullptr;
    QAction* recordElement_ = nullptr;
    QAction* modelThenTake_ = nullptr;
    QAction* leftRight_ = nullptr;
    QAction* compare_ = nullptr;
};

// The recording input of this system: the sound server's; on a system
// without one, an input that always says it is missing.
std::unique_ptr<InputDevice> makeInputDevice();

} // namespace svk
