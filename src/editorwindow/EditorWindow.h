// The lesson editor window: the waveform and element rows, the texts of the
// selected element, the commands on an undo stack, playing, and saving. It
// reads and saves on a worker thread, so a long recording never stops the
// window; everything it changes goes through the editor's Qt-free commands.
#pragma once
#include "editor/EditCommands.h"
#include "editor/LessonFiles.h"
#include "editor/PeakPyramid.h"
#include "editorwindow/LessonLoader.h"
#include "editorwindow/WaveformView.h"
#include "history/HistoryStore.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QUndoStack;

namespace svk::editor {

// What the editor asks of the program around it.
struct EditorPorts {
    // Plays bytes of the recording's format; they stay alive until the next
    // play or stop.
    std::function<void(const char* bytes, uint32_t size)> play;
    std::function<void()> stop;
    // A save finished: the lesson's file and the edit for the history.
    std::function<void(const QString& path, const history::LessonEdit& edit)> saved;
};

class EditorWindow : public QMainWindow {
public:
    EditorWindow(EditorPorts ports, QWidget* parent = nullptr);
    ~EditorWindow() override;

    // Starts reading the lesson; the window shows its texts and times as soon
    // as they are read, the waveform when the recording has been read.
    void openFile(const QString& path);
    // Whether the recording, its waveform and the file's hash are in.
    bool recordingReady() const { return opened_ && !recordingPending_; }
    // Called on the reading thread before the recording of the next opened
    // file is read: tests hold the recording back with it.
    void setRecordingGate(std::function<void()> gate) { recordingGate_ = std::move(gate); }
    bool isModified() const;
    const EditDocument& document() const { return doc_; }
    WaveformView* view() const { return view_; }
    QUndoStack* undoStack() const { return undo_; }

    // Carries out a command of the core and puts it on the undo stack; false
    // (and the reason shown) when it was refused.
    bool run(EditOutcome outcome, const QString& caption);

protected:
    void closeEvent(QCloseEvent* ev) override;

private:
    friend class EditCommandAdapter;
    void buildMenus();
    void refresh();
    void showSelection();
    void commitTexts();
    void nudge(double seconds);
    // Where a boundary dropped at `seconds` snaps to.
    double snapped(BoundaryRef b, double seconds) const;
    void splitHere();
    void mergeNext();
    void playSelected(bool overlapped);
    void playAroundBoundary();
    void playSpan(double from, double to);
    void playBytes(std::vector<char> bytes, double from, double seconds);
    bool save(const QString& path, std::function<void()> then = {});
    void saveAs();
    void showError(const QString& japanese, const QString& detail);

    EditorPorts ports_;
    // Shared with a save in progress, which reads it on its own thread.
    std::shared_ptr<OpenedLesson> opened_;
    std::string openedHash_;
    EditDocument doc_;
    std::unique_ptr<PeakPyramid> peaks_;
    bool busy_ = false;
    std::unique_ptr<LessonLoader> loader_;
    // The recording is still being read: the texts can be edited, a save
    // waits for it (it needs the file's hash), playing has nothing to play.
    bool recordingPending_ = false;
    std::function<void()> afterRecording_;
    std::function<void()> recordingGate_;

    WaveformView* view_ = nullptr;
    QLineEdit* eng_ = nullptr;
    QLineEdit* jpn_ = nullptr;
    QPlainTextEdit* comment_ = nullptr;
    QLabel* selection_ = nullptr;
    QLabel* message_ = nullptr;
    QUndoStack* undo_ = nullptr;
    QTimer* cursorTimer_ = nullptr;
    bool loop_ = false;
    bool snap_ = true; // a dropped boundary moves to the quietest point nearby

    // Two play buffers used in turn: the device may still read the last one.
    std::vector<char> playSlots_[2];
    int playSlot_ = 0;
    double playFrom_ = 0, playSeconds_ = 0;
    qint64 playStartedMs_ = 0;
};

// The Japanese line for a refused command.
QString refusalText(EditRefusal r);

} // namespace svk::editor
