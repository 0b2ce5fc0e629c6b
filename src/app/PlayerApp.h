// The player put together: the windows in their order (main window, settings
// dialog, version dialog, notice dialog, annotation window, news window), the
// lesson model and its loader, the sound player, the drill, the session and
// the menus, wired to one another. The program builds one from its command
// line; the window tests and the soak test build the same one, replacing
// only what they must (the sound port, the device, the random seed).
#pragma once
#include "app/CommandLine.h"
#include "audio/InputDevice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class OutputDevice;
class TPlayerCore;
class TvovPlConfig_f;
class TVersionDialog_f;
class TWaveOutPl;
class TWavOut;
class Tf_cm;
class Tf_svk_cm;
class Tf_wait;

namespace svk {

class HistoryWiring;
class TakesWiring;
namespace takes {
struct CompareInput;
}
class LessonReadAhead;
class LessonRunner;
class RunnerPlayer;
class Session;
class SettingsStore;

class PlayerApp {
public:
    struct Seams {
        // The output device; null: the one options.audio names (the silent
        // one when it cannot be made).
        std::unique_ptr<OutputDevice> device;
        // Replaces the port over the sound player the drill and the element
        // panel play through (tests complete sounds themselves).
        RunnerPlayer* player = nullptr;
        std::optional<uint64_t> randomSeed; // none: seeded from the clock
        // The lesson read ahead of the windows (start-up), taken by the first load.
        LessonReadAhead* readAhead = nullptr;
        // Start-up trace: called with the name of each step done.
        std::function<void(const char*)> mark;
        // The folder of the judgement history; empty: beside the settings
        // store when the options name one (tests), else the per-user data folder.
        QString historyFolder;
        // The recording input; null: the sound server's.
        std::unique_ptr<InputDevice> input;
        // A fresh real output device for reconnecting after the sound is
        // lost; null: the kind options.audio names (none for "null").
        std::function<std::unique_ptr<OutputDevice>()> reconnectDevice;
    };

    explicit PlayerApp(const AppOptions& options);
    PlayerApp(const AppOptions& options, Seams seams);
    ~PlayerApp();
    PlayerApp(const PlayerApp&) = delete;
    PlayerApp& operator=(const PlayerApp&) = delete;

    // Shows the main window; its first paint starts the session.
    void show();
    // Called at every play request the drill or the panel makes.
    void setPlayObserver(std::function<void()> observer);

    TWavOut& window();
    TvovPlConfig_f& settingsDialog();
    TVersionDialog_f& versionDialog();
    Tf_wait& noticeDialog();
    Tf_svk_cm& annotationWindow();
    Tf_cm& newsWindow();
    TPlayerCore& core();
    LessonRunner& runner();
    Session& session();
    TWaveOutPl& soundPlayer();
    SettingsStore& store();
    HistoryWiring& history();
    TakesWiring& takes();
    // Where a take's comparison with its model is shown (the comparison
    // window); until set, nothing is shown.
    void setCompareView(std::function<void(svk::takes::CompareInput)> show);

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
};

} // namespace svk
