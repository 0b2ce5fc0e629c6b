// The dialog that makes a lesson from a learner's own recording: the audio
// file, its transcript (a file or pasted text) and a title; the lesson is
// built on the aligner module's worker into the per-user lesson folder while
// the window and the drill go on, with a progress bar, the time left and Cancel. When
// the build is done the dialog hands the new lesson to onLessonReady; a build
// that fails says why in Japanese, the job's English text below it.
#pragma once
#include "align/RecordingModule.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTemporaryDir;
class QTimer;
class QWidget;

namespace svk {

using RecordingBuildFactory =
    std::function<std::unique_ptr<RecordingBuild>(svk::build::RecordingRequest)>;

// The aligner's job behind a RecordingBuild, from the module saruvok-align
// (opened at the first call and kept). Where the module cannot be opened, a
// build that fails at once and says why.
std::unique_ptr<RecordingBuild> makeAlignerBuild(svk::build::RecordingRequest request);
// Where the module is looked for; by default the run-time module folders
// (the executable's own folder, then <prefix>/<libdir>/saruvok).
void setAlignerModuleFolders(QStringList folders);

// A file name (without folder or extension) made from a lesson title: no
// characters a file system refuses, no reserved device names, not the demo
// lesson's name, at most 60 characters; "recording" when nothing is left.
QString lessonFileBaseFor(const QString& title);

// What the learner reads when a build failed: a Japanese explanation (the
// sentences that do not match with their numbers and times), then the job's
// English error as detail.
QString recordingFailureText(const svk::build::RecordingResult& result);

// "残り約 1分20秒"; "残り時間を計算しています" while unknown.
QString timeLeftText(double seconds);

class RecordingLessonDialog : public QDialog {
    Q_OBJECT
public:
    // lessonFolder: where lessons are saved (made when missing).
    RecordingLessonDialog(QString lessonFolder, QWidget* parent = nullptr);
    ~RecordingLessonDialog() override;

    // Called with the new lesson's path once it is written.
    std::function<void(const QString& lessonPath)> onLessonReady;
    // Makes the build for a request (default: the aligner's job).
    RecordingBuildFactory makeBuild = makeAlignerBuild;
    // The file pickers (audio: true for the recording); tests return a path.
    std::function<QString(bool audio)> pickFile;
    // Asked when a lesson of that file name exists: 0 replaces it, 1 saves
    // under a free numbered name, anything else goes back to the dialog.
    std::function<int(const QString& fileName)> askReplace;

    // The 作成 button: checks the inputs and starts the build.
    void start();
    bool running() const { return job_.valid(); }
    // The path the running or last build writes to.
    const QString& outputPath() const { return outputPath_; }
    // The Cancel button while a build runs: the build stops and leaves nothing.
    void cancelBuild();
    // Ends a running build without asking: cancels and waits for the worker.
    void cancelAndWait();

    // Controls (objectName = member name).
    QLineEdit *edAudio = nullptr, *edTranscript = nullptr, *edTitle = nullptr;
    QPushButton *btAudio = nullptr, *btTranscript = nullptr;
    QRadioButton *rbTranscriptFile = nullptr, *rbTranscriptPaste = nullptr;
    QPlainTextEdit* mmPaste = nullptr;
    QLabel* lbFolder = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* lbStatus = nullptr;
    QPlainTextEdit* mmMessage = nullptr; // what went wrong, shown after a failed build
    QPushButton *btStart = nullptr, *btCancel = nullptr;

protected:
    void reject() override;

private:
    void buildControls();
    void browse(bool audio);
    void poll();
    void finished();
    void showMessage(const QString& text);
    void setInputsEnabled(bool on);
    void updateTranscriptMode();

    QString folder_;
    QString outputPath_;
    QWidget* form_ = nullptr;
    QTimer* timer_ = nullptr;
    std::unique_ptr<QTemporaryDir> pasteDir_; // the pasted transcript while it is needed
    std::unique_ptr<RecordingBuild> build_;
    std::future<void> job_; // the build on the module's worker; ready when it has run

    bool closeWhenDone_ = false;
};

} // namespace svk
