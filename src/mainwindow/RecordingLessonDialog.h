// The dialog that makes a lesson from a learner's own recording: an audio or
// video file (its audio track chosen where it has several), the English text
// (a subtitle or transcript file, pasted text, or a subtitle track of the
// video), the Japanese meaning if there is one (a file or a track), a title,
// and whether sentences that do not match are left out. Files dropped on it,
// or on the main window, fill it in. The lesson is built on the aligner
// module's worker into the per-user lesson folder while the window and the
// drill go on, with a progress bar, the time left and Cancel. When the build
// is done the dialog hands the new lesson to onLessonReady, and shows what
// was left out; a build that fails says why in Japanese, the job's English
// text below it.
#pragma once
#include "align/RecordingModule.h"
#include "mainwindow/RecordingFailureText.h"
#include "mainwindow/TimeLeftEstimate.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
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
// Lists a file's tracks (called on the module's worker, never on the UI thread).
using TrackLister = std::function<MediaTracks(const std::string& path)>;

// The aligner's job behind a RecordingBuild, from the module saruvok-align
// (opened at the first call and kept). Where the module cannot be opened, a
// build that fails at once and says why.
std::unique_ptr<RecordingBuild> makeAlignerBuild(svk::build::RecordingRequest request);
// The tracks of a file through the same module; none (with the reason in
// `error`) where it cannot be opened.
MediaTracks listTracksWithAligner(const std::string& path);
// Where the module is looked for; by default the run-time module folders
// (the executable's own folder, then <prefix>/<libdir>/saruvok).
void setAlignerModuleFolders(QStringList folders);

// A file name (without folder or extension) made from a lesson title: no
// characters a file system refuses, no reserved device names, not the demo
// lesson's name, at most 60 characters; "recording" when nothing is left.
QString lessonFileBaseFor(const QString& title);

// A track for the learner: "2: 英語 — Commentary (aac, 2ch)".
QString audioTrackText(const svk::align::AudioTrackInfo& track);
QString subtitleTrackText(const svk::align::SubtitleTrackInfo& track);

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
    // Lists a recording's tracks (default: through the aligner module).
    TrackLister listTracks = listTracksWithAligner;
    // The file pickers; tests return a path.
    enum class Pick { Recording, English, Japanese };
    std::function<QString(Pick)> pickFile;
    // Asked when a lesson of that file name exists: 0 replaces it, 1 saves
    // under a free numbered name, anything else goes back to the dialog.
    std::function<int(const QString& fileName)> askReplace;

    // Fills the fields from files (dropped, or given at once): the recording,
    // the English text and the Japanese, each where given; the rest stays.
    // Files that are none of these are named in the message. Nothing changes
    // while a build runs (returns false then).
    bool addFiles(const QStringList& paths);

    // The 作成 button: checks the inputs and starts the build.
    void start();
    bool running() const { return job_.valid(); }
    // Whether the recording's tracks are being listed.
    bool listing() const { return listing_.valid(); }
    // The path the running or last build writes to.
    const QString& outputPath() const { return outputPath_; }
    // The Cancel button while a build runs: the build stops and leaves nothing.
    void cancelBuild();
    // Ends a running build without asking: cancels and waits for the worker.
    void cancelAndWait();

    // Controls (objectName = member name).
    QLineEdit *edAudio = nullptr, *edTranscript = nullptr, *edJapanese = nullptr,
              *edTitle = nullptr;
    QPushButton *btAudio = nullptr, *btTranscript = nullptr, *btJapanese = nullptr;
    QComboBox* cbAudioTrack = nullptr; // shown when the file has several audio tracks
    QRadioButton *rbTranscriptFile = nullptr, *rbSubtitleTrack = nullptr,
                 *rbTranscriptPaste = nullptr;
    QComboBox* cbSubtitleTrack = nullptr; // the video's text subtitle tracks
    QPlainTextEdit* mmPaste = nullptr;
    QRadioButton *rbJapaneseNone = nullptr, *rbJapaneseFile = nullptr, *rbJapaneseTrack = nullptr;
    QComboBox* cbJapaneseTrack = nullptr;
    QCheckBox* cbSkipUnaligned = nullptr; // 合わない文を除いて作る
    QLabel* lbFolder = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* lbStatus = nullptr;
    QPlainTextEdit* mmMessage = nullptr; // what went wrong, or what a build left out
    QPushButton *btStart = nullptr, *btCancel = nullptr;

protected:
    void reject() override;
    void showEvent(QShowEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void buildControls();
    void browse(Pick pick);
    void poll();
    void finished();
    void showMessage(const QString& text);
    // Resizes to the height the rows want (growOnly: only where it is less).
    void fitHeight(bool growOnly = false);
    void setInputsEnabled(bool on);
    void updateModes();
    void recordingChanged();
    void startListing();
    void tracksListed(const MediaTracks& tracks);

    QString folder_;
    QString outputPath_;
    QWidget* form_ = nullptr;
    QFormLayout* recordingGrid_ = nullptr;
    QFormLayout* englishGrid_ = nullptr;
    QFormLayout* japaneseGrid_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* listDelay_ = nullptr;
    std::unique_ptr<QTemporaryDir> pasteDir_; // the pasted transcript while it is needed
    std::unique_ptr<RecordingBuild> build_;
    std::future<void> job_; // the build on the module's worker; ready when it has run
    QElapsedTimer clock_;   // since the build started
    TimeLeftEstimate timeLeft_;
    bool japaneseFromSubtitles_ = false; // of the running build

    // The listing of the recording's tracks on the module's worker.
    std::future<void> listing_;
    std::shared_ptr<MediaTracks> listed_;
    QString listedPath_; // the file the tracks shown belong to
    QString listingPath_;

    bool closeWhenDone_ = false;
};

} // namespace svk
