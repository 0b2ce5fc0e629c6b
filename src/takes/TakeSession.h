// The learner's takes during a run of the player: which play requests are
// recorded (every silent turn of the drill while recording is on, and the
// element panel's next play after its record button), the take's end at the
// request's completion, saving it, and playing it beside its model. It sees
// the player only through the port the drill uses and two small functions,
// so it runs in tests with a fake input and a fake player. UI thread only.
#pragma once

#include "audio/TakeRecorder.h"
#include "model/LessonModel.h"
#include "runner/RunnerPorts.h"
#include "takecompare/CompareInput.h"
#include "takes/RecordingSettings.h"
#include "takes/StereoCompare.h"
#include "takes/TakeNotice.h"
#include "takes/TakeStore.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace svk::takes {

class TakeSession {
public:
    struct Ports {
        TDorBase& model;
        RunnerPlayer& player; // plays the comparison (the drill's port)
        TakeRecorder& recorder;
        TakeStore& store;
        // When the current request's first sample was heard (false: unknown).
        std::function<bool(SteadyTime&)> requestHeardAt;
        // The open lesson's content hash; empty while unknown.
        std::function<std::string()> lessonHash;
        std::function<int64_t()> nowMs;
        // Runs a task on this (the UI) thread. Given, a take is encoded and
        // written on the store's worker and its result comes back through
        // it; empty, the take is saved in this thread.
        std::function<void(std::function<void()>)> postToUi;
    };

    explicit TakeSession(Ports ports);
    ~TakeSession() { p_.recorder.cancelAll(); }
    TakeSession(const TakeSession&) = delete;
    TakeSession& operator=(const TakeSession&) = delete;

    void setSettings(const RecordingSettings& s);
    const RecordingSettings& settings() const { return settings_; }

    // Hooks: a play request is about to be made / has played to its end.
    void requestStarting(int32_t flags, uint32_t bytes);
    // The take goes on for the settings' tail past the request's end.
    void requestEnded(int32_t flags);
    // The element panel's record button: its next play is recorded.
    void armPanelTake() { panelArmed_ = true; }
    void disarmPanelTake() { panelArmed_ = false; }
    bool panelArmed() const { return panelArmed_; }
    // A new lesson: a take in progress is dropped, the last take forgotten.
    void lessonChanged();

    bool recording() const { return recording_; }
    bool hasTake() const { return !last_.take.empty(); }
    const CompareInput& lastTake() const { return last_; }

    // Plays the last take beside its model through the player.
    void play(CompareMode mode);

    // A kept take becomes the last take (its model made from the open
    // lesson): the newest of the lesson's, after a restart, or one the
    // learner picked from the list. False when there is none or it cannot
    // be read (the last take stays).
    bool restoreNewest();
    bool useStoredTake(int32_t tp, int32_t no, const StoredTake& take);

    // The learner is told (the app shows a box); `detail` is the technical line.
    std::function<void(TakeNotice, const std::string& detail)> tell;
    // A take begins: its model and words (no samples yet), so the comparison
    // can prepare while the learner speaks.
    std::function<void(const CompareInput&)> takeStarting;
    // A take is ready: the app offers its comparison.
    std::function<void(const CompareInput&)> takeReady;

private:
    void startTake(int32_t flags, uint32_t bytes, int32_t tp, int32_t no, bool overlap,
                   double percent);
    // Which element a take is of; kept with each finished take, as the next
    // one may begin before the input has delivered the last samples of this one.
    struct TakeKey {
        int32_t tp = 0, no = 0;
    };
    void finished(TakeKey key, CompareInput in);
    // The save of the take numbered `takeNo` (see lastNo_) has ended.
    void saved(uint64_t takeNo, const TakeResult& result);
    bool openInput();

    Ports p_;
    RecordingSettings settings_;
    bool paused_ = false; // the input failed: no more tries until the settings change
    bool panelArmed_ = false;
    bool recording_ = false; // a take runs, its request not ended
    bool warm_ = false;      // the input runs ahead of a silent turn later in the chain
    int32_t takeFlags_ = 0;
    size_t takeSamples_ = 0; // captured for the take in progress
    size_t takeLeast_ = 0;   // of which the take keeps at least this
    SteadyTime requestedAt_{};
    CompareInput of_; // the take in progress: its model and words, no samples yet
    TakeKey ofKey_;
    bool ownPlay_ = false;
    CompareInput last_;
    uint64_t lastNo_ = 0; // counts the replacements of last_: a late save finds it replaced
    // Gone with the session: a save's result arriving later is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<char> playing_; // the comparison sound while the player reads it
};

} // namespace svk::takes
