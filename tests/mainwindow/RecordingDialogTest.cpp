// The dialog that makes a lesson from a recording, driven offscreen with a
// stand-in build on a real worker thread: cancelling leaves nothing, a
// failure names the sentences in Japanese, success opens the lesson through
// the player's own load; and, where festival can speak a recording, one run
// through the real aligner.
#include "LessonFixtures.h"
#include "builder/Speech.h"
#include "app/PlayerApp.h"
#include "audio/StandInDevice.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PlayerCore.h"
#include "mainwindow/RecordingLessonDialog.h"
#include "runner/LessonRunner.h"
#include "runner/ManualPlayer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <fstream>
#include <sys/stat.h>

namespace {

using svk::RecordingBuild;
using svk::RecordingLessonDialog;
using svk::build::RecordingRequest;
using svk::build::RecordingResult;

// Runs the event loop until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A build that reports progress until it is cancelled or released, then
// finishes with the result the test set (writing `bytes` as the lesson).
struct FakeBuild : RecordingBuild {
    void run() override {
        ctl.start();
        try {
            ctl.stage(svk::align::JobStage::AligningWords, 0.1, 0.9);
            for (int i = 0; !release; ++i) {
                ctl.report(std::min(1.0, i / 100.0));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            res = outcome;
            if (res.ok) {
                std::ofstream(req.outputPath, std::ios::binary)
                    .write(bytes.data(), std::streamsize(bytes.size()));
                res.lessonPath = req.outputPath;
            }
        } catch (const svk::align::JobCancelled&) {
            res.cancelled = true;
            res.error = "the build was cancelled; nothing was written";
        }
        ctl.finish();
    }
    svk::align::JobControl& control() override { return ctl; }
    const RecordingResult& result() const override { return res; }

    RecordingRequest req;
    RecordingResult outcome, res;
    std::vector<char> bytes;
    std::atomic<bool> release{false};
    svk::align::JobControl ctl;
};

// The aligner is a module opened at the first use and kept: where it cannot
// be found (first in this file, before any test opens it), the build fails
// at once and says so, and nothing is written.
TEST(AlignerModule, MissingModuleGivesAFailedBuildThatSaysWhy) {
    QTemporaryDir empty;
    svk::setAlignerModuleFolders({empty.path()});
    std::unique_ptr<svk::RecordingBuild> build = svk::makeAlignerBuild({});
    build->run();
    EXPECT_FALSE(build->result().ok);
    EXPECT_NE(build->result().error.find("saruvok-align"), std::string::npos)
        << build->result().error;
    svk::setAlignerModuleFolders({QStringLiteral(SVK_ALIGN_MODULE_BUILD_DIR)});
}

class RecordingDialogTest : public ::testing::Test {
protected:
    RecordingDialogTest() : folder(dir.filePath("lessons")), dialog(folder) {
        audio = dir.filePath("talk.mp3");
        QFile f(audio);
        f.open(QIODevice::WriteOnly);
        f.write("not read by the stand-in");
        dialog.makeBuild = [this](RecordingRequest r) {
            auto b = std::make_unique<FakeBuild>();
            b->req = r;
            b->outcome = outcome;
            b->bytes = bytes;
            fake = b.get();
            requests.push_back(r);
            return b;
        };
        dialog.listTracks = [this](const std::string& path) {
            listedPaths.push_back(path);
            ++listCalls;
            return tracks;
        };
        tracks.audio = {{0, "", "", "mp3", 2, 3.0}};
        tracks.defaultAudio = 0;
        dialog.show();
    }
    // Runs the event loop until the recording's tracks are listed and shown.
    bool tracksShown(int calls) {
        return waitFor([&] { return listCalls >= calls && !dialog.listing(); });
    }
    QString makeFile(const QString& name, const QByteArray& bytes = "1\n") {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    // Starts a build and lets it end with `outcome`; the request it was given.
    RecordingRequest run() {
        const size_t before = requests.size();
        dialog.btStart->click();
        if (requests.size() == before) return {};
        fake->release = true;
        EXPECT_TRUE(waitFor([&] { return !dialog.running(); }));
        return requests.back();
    }
    void fillIn(const QString& title) {
        dialog.edAudio->setText(audio);
        dialog.rbTranscriptPaste->setChecked(true);
        dialog.mmPaste->setPlainText("Hello there. How are you today?");
        dialog.edTitle->setText(title);
    }
    QStringList lessonFiles() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    QString folder, audio;
    RecordingLessonDialog dialog;
    RecordingResult outcome;
    std::vector<char> bytes;
    FakeBuild* fake = nullptr;
    std::vector<RecordingRequest> requests;
    svk::MediaTracks tracks;
    std::atomic<int> listCalls{0};
    std::vector<std::string> listedPaths;
};

TEST_F(RecordingDialogTest, CancelStopsTheWorkerAndLeavesNothing) {
    fillIn("My Talk");
    dialog.btStart->click();
    ASSERT_TRUE(dialog.running());
    ASSERT_EQ(requests.size(), 1u);
    const QString transcript = QString::fromStdString(requests[0].transcriptPath);
    QFile pasted(transcript);
    ASSERT_TRUE(pasted.open(QIODevice::ReadOnly));
    EXPECT_EQ(pasted.readAll(), "Hello there. How are you today?");
    EXPECT_EQ(QString::fromStdString(requests[0].outputPath), QDir(folder).filePath("My Talk.svk"));
    EXPECT_EQ(requests[0].title, "My Talk");

    // The window's event loop goes on while the build runs: progress shows.
    ASSERT_TRUE(waitFor([&] { return dialog.pbProgress->value() > 100; }));
    EXPECT_TRUE(dialog.lbStatus->text().contains(QStringLiteral("単語の位置を合わせています")))
        << dialog.lbStatus->text().toStdString();
    // Seconds into the job, no estimate yet means anything.
    EXPECT_FALSE(dialog.lbStatus->text().contains(QStringLiteral("残り")))
        << dialog.lbStatus->text().toStdString();
    EXPECT_FALSE(dialog.btStart->isEnabled());
    EXPECT_EQ(dialog.btCancel->text(), QStringLiteral("キャンセル(&C)"));
    if (const QString png = qEnvironmentVariable("SVK_DIALOG_PNG"); !png.isEmpty())
        dialog.grab().save(QString(png).replace(".png", "-running.png"));

    dialog.btCancel->click();
    ASSERT_TRUE(waitFor([&] { return !dialog.running(); }));
    EXPECT_TRUE(dialog.isVisible()); // Cancel stops the build, not the dialog
    EXPECT_TRUE(dialog.lbStatus->text().contains(QStringLiteral("取り消しました")));
    EXPECT_FALSE(QFile::exists(transcript)) << "the pasted transcript stays behind";
    EXPECT_TRUE(lessonFiles().isEmpty()) << lessonFiles().join(' ').toStdString();
    EXPECT_TRUE(dialog.btStart->isEnabled());

    // Closing the dialog during a build cancels it and closes once it is over.
    dialog.btStart->click();
    ASSERT_TRUE(dialog.running());
    dialog.close();
    ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); }));
    EXPECT_FALSE(dialog.running());
    EXPECT_TRUE(lessonFiles().isEmpty());
}

TEST_F(RecordingDialogTest, FailureNamesTheSentencesInJapaneseWithTheDetailBelow) {
    outcome.failure = svk::build::RecordingFailure::SentencesDoNotMatch;
    outcome.error = "1 of 4 sentences do not match the recording; nothing was written";
    outcome.scoreGaps = {0.1, 0.2, 2.5, 0.1};
    outcome.unaligned.push_back(
        {3, "She opened her book.", 12.4, 15.1, "the audio does not match the text"});
    fillIn("Talk");
    dialog.btStart->click();
    fake->release = true;
    ASSERT_TRUE(waitFor([&] { return !dialog.running(); }));
    const QString text = dialog.mmMessage->toPlainText();
    EXPECT_TRUE(dialog.mmMessage->isVisible());
    EXPECT_TRUE(text.startsWith(QStringLiteral("4文のうち1文が、録音と原稿で合いませんでした。")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第3文（0:12.4〜0:15.1）「She opened her book.」")))
        << text.toStdString();
    EXPECT_GT(text.indexOf(QStringLiteral("詳細:\n1 of 4 sentences")),
              text.indexOf(QStringLiteral("第3文")));
    EXPECT_TRUE(lessonFiles().isEmpty());

    // A look at the dialog as the learner sees it (SVK_DIALOG_PNG=path).
    if (const QString png = qEnvironmentVariable("SVK_DIALOG_PNG"); !png.isEmpty())
        dialog.grab().save(png);
}

// A failure's message makes the dialog taller; once it is gone again (the
// next build succeeded and closed the dialog), the reopened dialog gives that
// room back instead of stretching its rows.
TEST_F(RecordingDialogTest, ReopenedDialogHasItsFirstLayout) {
    QApplication::processEvents();
    const int folderHeight = dialog.lbFolder->height();
    const int dialogHeight = dialog.height();
    outcome.failure = svk::build::RecordingFailure::RecordingTooShort;
    outcome.error = "the recording (0:02.00) is far shorter than its text";
    fillIn("Talk");
    dialog.btStart->click();
    fake->release = true;
    ASSERT_TRUE(waitFor([&] { return !dialog.running(); }));
    QApplication::processEvents();
    ASSERT_GT(dialog.height(), dialogHeight); // room for the message

    outcome = {};
    outcome.ok = true;
    bytes = {'x'};
    dialog.btStart->click();
    fake->release = true;
    ASSERT_TRUE(waitFor([&] { return !dialog.running(); }));
    ASSERT_FALSE(dialog.isVisible());

    dialog.show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.mmMessage->isVisible());
    EXPECT_EQ(dialog.lbFolder->height(), folderHeight);
    EXPECT_EQ(dialog.height(), dialog.layout()->totalHeightForWidth(dialog.width()));
    EXPECT_LT(dialog.height(), dialogHeight + 20);
    if (const QString png = qEnvironmentVariable("SVK_DIALOG_PNG"); !png.isEmpty())
        dialog.grab().save(QString(png).replace(".png", "-reopened.png"));
}

// What the learner fills in is what the build is asked: a subtitle file or
// a transcript by its kind, the Japanese file, the leaving out of sentences.
TEST_F(RecordingDialogTest, RequestCarriesTheFilesAndTheChoice) {
    const QString srt = makeFile("talk.en.srt"), vtt = makeFile("Talk.VTT"),
                  txt = makeFile("talk.txt"), ja = makeFile("talk.ja.srt"),
                  jaLines = makeFile("talk-jp.txt");
    const struct {
        const char* what;
        QString english, japanese; // english empty: pasted
        bool skip;
        std::string subtitlePath, transcriptPath, japanesePath;
    } cases[] = {
        {"subtitles", srt, ja, true, srt.toStdString(), "", ja.toStdString()},
        {"WebVTT by its name in capitals", vtt, "", true, vtt.toStdString(), "", ""},
        {"transcript, Japanese lines", txt, jaLines, false, "", txt.toStdString(),
         jaLines.toStdString()},
        {"pasted", "", "", false, "", "(pasted)", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        dialog.edAudio->setText(audio);
        dialog.edTitle->setText(QStringLiteral("case %1").arg(++n));
        if (c.english.isEmpty()) {
            dialog.rbTranscriptPaste->setChecked(true);
            dialog.mmPaste->setPlainText("Hello there.");
        } else {
            dialog.rbTranscriptFile->setChecked(true);
            dialog.edTranscript->setText(c.english);
        }
        (c.japanese.isEmpty() ? dialog.rbJapaneseNone : dialog.rbJapaneseFile)->setChecked(true);
        dialog.edJapanese->setText(c.japanese);
        dialog.cbSkipUnaligned->setChecked(c.skip);
        const RecordingRequest r = run();
        ASSERT_FALSE(r.outputPath.empty())
            << c.what << ": " << dialog.mmMessage->toPlainText().toStdString();
        EXPECT_EQ(r.recordingPath, audio.toStdString()) << c.what;
        EXPECT_EQ(r.subtitlePath, c.subtitlePath) << c.what;
        if (c.transcriptPath == "(pasted)")
            EXPECT_NE(r.transcriptPath.find("transcript.txt"), std::string::npos) << c.what;
        else
            EXPECT_EQ(r.transcriptPath, c.transcriptPath) << c.what;
        EXPECT_EQ(r.japanesePath, c.japanesePath) << c.what;
        EXPECT_EQ(r.skipUnaligned, c.skip) << c.what;
        EXPECT_EQ(r.audioTrack, -1) << c.what; // one audio track: the build's own choice
        EXPECT_EQ(r.subtitleTrack, -1) << c.what;
        EXPECT_EQ(r.japaneseTrack, -1) << c.what;
    }
    // Sentences are left out unless the learner says otherwise.
    EXPECT_TRUE(RecordingLessonDialog(folder).cbSkipUnaligned->isChecked());
}

// A video with several audio and subtitle tracks: the learner chooses among
// them by language and title, the English and Japanese ones chosen already.
TEST_F(RecordingDialogTest, TracksOfAVideoAreOfferedAndChosen) {
    tracks = {};
    tracks.audio = {{1, "eng", "Main", "aac", 2, 95.0}, {2, "jpn", "吹き替え", "aac", 2, 95.0}};
    tracks.subtitles = {{3, "eng", "", "subrip", true},
                        {4, "jpn", "", "ass", true},
                        {5, "eng", "", "hdmv_pgs_subtitle", false}};
    tracks.defaultAudio = 1;
    tracks.defaultEnglish = 3;
    tracks.defaultJapanese = 4;
    const QString video = makeFile("movie.mkv");
    dialog.edAudio->setText(video);
    ASSERT_TRUE(tracksShown(1));
    EXPECT_EQ(listedPaths.back(), video.toStdString());
    ASSERT_TRUE(dialog.cbAudioTrack->isVisible());
    ASSERT_EQ(dialog.cbAudioTrack->count(), 2);
    EXPECT_EQ(dialog.cbAudioTrack->itemText(0),
              QStringLiteral("1: 英語 — Main (aac, 2ch, 1:35.0)"));
    EXPECT_EQ(dialog.cbAudioTrack->itemText(1),
              QStringLiteral("2: 日本語 — 吹き替え (aac, 2ch, 1:35.0)"));
    EXPECT_EQ(dialog.cbAudioTrack->currentData().toInt(), 1);
    // Picture subtitles cannot be read: they are not offered.
    ASSERT_EQ(dialog.cbSubtitleTrack->count(), 2);
    EXPECT_TRUE(dialog.rbSubtitleTrack->isVisible());
    EXPECT_TRUE(dialog.rbSubtitleTrack->isChecked());
    EXPECT_TRUE(dialog.rbJapaneseTrack->isChecked());
    EXPECT_EQ(dialog.cbJapaneseTrack->currentData().toInt(), 4);

    dialog.cbAudioTrack->setCurrentIndex(1);
    RecordingRequest r = run();
    EXPECT_EQ(r.audioTrack, 2);
    EXPECT_EQ(r.subtitleTrack, 3);
    EXPECT_EQ(r.japaneseTrack, 4);
    EXPECT_TRUE(r.subtitlePath.empty() && r.transcriptPath.empty() && r.japanesePath.empty());
    if (const QString png = qEnvironmentVariable("SVK_DIALOG_PNG"); !png.isEmpty())
        dialog.grab().save(QString(png).replace(".png", "-tracks.png"));

    // Another file: its own tracks, none of the old ones meanwhile.
    tracks = {};
    tracks.audio = {{0, "", "", "mp3", 1, 0}};
    dialog.edAudio->setText(audio);
    EXPECT_FALSE(dialog.cbAudioTrack->isVisible());
    EXPECT_FALSE(dialog.rbSubtitleTrack->isChecked());
    ASSERT_TRUE(tracksShown(2));
    EXPECT_FALSE(dialog.cbAudioTrack->isVisible());
    EXPECT_FALSE(dialog.rbSubtitleTrack->isVisible());
    EXPECT_FALSE(dialog.rbJapaneseTrack->isChecked());
}

// A file that is no media is said at once, in Japanese, before any build.
TEST_F(RecordingDialogTest, FileThatIsNoRecordingIsSaidOnceChosen) {
    tracks = {};
    tracks.audioFailure = int(svk::align::AudioFailure::NotMedia);
    tracks.error = "\"notes.mp3\" is not an audio or video file";
    dialog.edAudio->setText(makeFile("notes.mp3", "just text"));
    ASSERT_TRUE(tracksShown(1));
    EXPECT_TRUE(dialog.lbStatus->text().contains(QStringLiteral("音声や動画のファイルではない")))
        << dialog.lbStatus->text().toStdString();
}

// A device, a pipe or a folder named as an input is refused for what it is;
// no build starts and no pipe is opened.
TEST_F(RecordingDialogTest, DeviceFifoAndFolderAreSaidForWhatTheyAre) {
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString txt = makeFile("talk.txt");
    const struct {
        QString recording, transcript, japanese;
        const char* said;
    } cases[] = {
        {"/dev/zero", txt, "", "録音ファイルに選んだものは装置"},
        {fifo, txt, "", "録音ファイルに選んだものはパイプ"},
        {dir.path(), txt, "", "録音ファイルに選んだものはフォルダー"},
        {audio, "/dev/zero", "", "原稿ファイルに選んだものは装置"},
        {audio, fifo, "", "原稿ファイルに選んだものはパイプ"},
        {audio, dir.path(), "", "原稿ファイルに選んだものはフォルダー"},
        {audio, txt, fifo, "日本語訳のファイルに選んだものはパイプ"},
    };
    for (const auto& c : cases) {
        dialog.edAudio->setText(c.recording);
        dialog.rbTranscriptFile->setChecked(true);
        dialog.edTranscript->setText(c.transcript);
        (c.japanese.isEmpty() ? dialog.rbJapaneseNone : dialog.rbJapaneseFile)->setChecked(true);
        dialog.edJapanese->setText(c.japanese);
        dialog.btStart->click();
        EXPECT_FALSE(dialog.running());
        const QString text = dialog.mmMessage->toPlainText();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.said))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("見つかりません"))) << text.toStdString();
    }
    EXPECT_TRUE(requests.empty());
    ASSERT_TRUE(waitFor([&] { return !dialog.listing(); }));
    for (const std::string& p : listedPaths)
        EXPECT_TRUE(p != fifo.toStdString() && p != "/dev/zero") << p << " was opened";
}

// A lesson made with sentences left out opens, and the dialog stays to say
// which, with their times, and where speech had no text.
TEST_F(RecordingDialogTest, LeftOutSentencesAreListedAfterTheLessonIsMade) {
    QString opened;
    dialog.onLessonReady = [&](const QString& p) { opened = p; };
    outcome.ok = true;
    outcome.scoreGaps = {0.1, 2.5, 0.1};
    outcome.unaligned.push_back({2, "[Music] la la la", 4.5, 9.0, "no match", false});
    outcome.uncoveredSpeech = {{61.0, 64.5}};
    bytes = {'x'};
    fillIn("Left Out");
    const RecordingRequest r = run();
    EXPECT_TRUE(r.skipUnaligned);
    EXPECT_EQ(opened, QDir(folder).filePath("Left Out.svk"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.lbStatus->text(), QStringLiteral("教材を作って開きました。"));
    const QString text = dialog.mmMessage->toPlainText();
    EXPECT_TRUE(dialog.mmMessage->isVisible());
    EXPECT_TRUE(text.contains(QStringLiteral("第2文（0:04.5〜0:09.0）「[Music] la la la」")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("・1:01.0〜1:04.5"))) << text.toStdString();
    if (const QString png = qEnvironmentVariable("SVK_DIALOG_PNG"); !png.isEmpty())
        dialog.grab().save(QString(png).replace(".png", "-leftout.png"));

    // Nothing to tell: the dialog closes as the lesson opens.
    outcome.unaligned.clear();
    outcome.uncoveredSpeech.clear();
    dialog.edTitle->setText("Clean");
    run();
    EXPECT_EQ(opened, QDir(folder).filePath("Clean.svk"));
    EXPECT_FALSE(dialog.isVisible());
}

// Files dropped on the dialog fill it in; what fits no field is named.
TEST_F(RecordingDialogTest, DroppedFilesFillTheFields) {
    const QString video = makeFile("Lecture 3.webm"), en = makeFile("Lecture 3.srt"),
                  ja = makeFile("Lecture 3.ja.srt"), pdf = makeFile("slides.pdf");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(ja), QUrl::fromLocalFile(video), QUrl::fromLocalFile(en),
                  QUrl::fromLocalFile(pdf)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &drop);
    EXPECT_EQ(dialog.edAudio->text(), video);
    EXPECT_EQ(dialog.edTitle->text(), "Lecture 3");
    EXPECT_EQ(dialog.edTranscript->text(), en);
    EXPECT_TRUE(dialog.rbTranscriptFile->isChecked());
    EXPECT_EQ(dialog.edJapanese->text(), ja);
    EXPECT_TRUE(dialog.rbJapaneseFile->isChecked());
    EXPECT_TRUE(dialog.mmMessage->toPlainText().contains(pdf))
        << dialog.mmMessage->toPlainText().toStdString();
    const RecordingRequest r = run();
    EXPECT_EQ(r.subtitlePath, en.toStdString());
    EXPECT_EQ(r.japanesePath, ja.toStdString());
}

TEST(RecordingFailureText, CommonErrorsInJapanese) {
    // The Japanese follows the job's failure code, not its English wording,
    // which is shown below it as it is.
    using svk::build::RecordingFailure;
    const struct {
        RecordingFailure failure;
        const char* error;
        const char* japanese;
    } cases[] = {
        {RecordingFailure::AudioUnreadable,
         "cannot read \"x.mp3\" as audio: File contains data in an unknown format.",
         "録音ファイルを音声として読めませんでした"},
        {RecordingFailure::AudioUnreadable, "\"x.wav\" holds no sound",
         "録音ファイルを音声として読めませんでした"},
        {RecordingFailure::TranscriptEmpty, "the transcript: line 1: the transcript is empty",
         "原稿が空です"},
        {RecordingFailure::NotEnglish,
         "the transcript does not look like English: 5 of its small words are German",
         "英語ではない"},
        {RecordingFailure::RecordingTooShort,
         "the recording (0:02.00) is far shorter than its text", "短すぎます"},
        {RecordingFailure::RecordingTooLong, "the recording (9:02.00) is far longer than its text",
         "長すぎます"},
        {RecordingFailure::OutputIsInput, "the output x.txt is the transcript itself",
         "保存先が録音か原稿と同じ"},
        // A wording the dialog has never seen still gets its code's sentence.
        {RecordingFailure::CannotWrite, "disk quota exceeded",
         "教材ファイルを保存できませんでした"},
        {RecordingFailure::Other, "something new", "教材を作れませんでした"},
    };
    for (const auto& c : cases) {
        RecordingResult r;
        r.failure = c.failure;
        r.error = c.error;
        const QString text = svk::recordingFailureText(r);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.japanese)) ||
                    text.contains(QString::fromUtf8(c.japanese)))
            << c.error << " -> " << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.error))) << text.toStdString();
    }
}

TEST(LessonFileBase, SafeNamesFromTitles) {
    const struct {
        const char* title;
        const char* base;
    } cases[] = {
        {"My Talk", "My Talk"},
        {"Unit 3: What? <Yes>/No|", "Unit 3_ What_ _Yes__No_"},
        {"  ..hidden.. ", "hidden"},
        {"第3課 ニュース", "第3課 ニュース"},
        {"CON", "_CON"},
        {"default_lesson", "default_lesson_own"},
        {"...", "recording"},
        {"a\tb\nc", "a b c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(svk::lessonFileBaseFor(QString::fromUtf8(c.title)).toStdString(), c.base)
            << c.title;
    EXPECT_EQ(svk::lessonFileBaseFor(QString(100, QLatin1Char('x'))).size(), 60);
}

// The player as the program builds it, silent, over a fresh per-user
// folder; the errors it would show are kept.
class RecordingMenu : public ::testing::Test {
protected:
    RecordingMenu() : app(makeApp()), w(app.window()) {
        w.onFirstPaint = {};
        w.onReportError = [this](const QString& m) { errors << m; };
    }
    svk::PlayerApp& makeApp() {
        // The per-user folder is the data folder (on Windows AppData's).
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        qputenv("AppData", dir.path().toUtf8());
        svk::AppOptions o;
        o.audio = "null";
        o.newsHost = o.homeHost = QStringLiteral("127.0.0.1:9");
        o.storePath = dir.filePath("store.json");
        svk::PlayerApp::Seams s;
        s.device = std::make_unique<svk::StandInDevice>();
        s.player = &player;
        s.randomSeed = 1;
        owned = std::make_unique<svk::PlayerApp>(o, std::move(s));
        return *owned;
    }
    QTemporaryDir dir;
    svk::ManualPlayer player;
    std::unique_ptr<svk::PlayerApp> owned;
    svk::PlayerApp& app;
    TWavOut& w;
    QStringList errors;
};

// The player as the program builds it: the File menu entry opens the
// dialog over the per-user lesson folder, an existing lesson is never
// replaced unasked, and the finished lesson is loaded as File -> Load does.
TEST_F(RecordingMenu, FinishedLessonOpensInThePlayerAndNothingIsOverwrittenUnasked) {
    ASSERT_TRUE(w.mnRecordingLesson->isVisible());
    EXPECT_EQ(w.mnRecordingLesson->text(), QStringLiteral("録音から教材を作る(&R)..."));
    w.mnRecordingLesson->trigger();
    auto* dialog = w.findChild<RecordingLessonDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    const QString folder = QDir(dir.path()).filePath("Zentorvik Soft/Saruvok");

    std::vector<char> lesson = svk::test::lessonBytes(svk::test::smallModel());
    FakeBuild* fake = nullptr;
    std::vector<std::string> outputs;
    dialog->makeBuild = [&](RecordingRequest r) {
        auto b = std::make_unique<FakeBuild>();
        b->req = r;
        b->outcome.ok = true;
        b->bytes = lesson;
        b->release = true;
        outputs.push_back(r.outputPath);
        fake = b.get();
        return b;
    };
    const QString audio = dir.filePath("Evening News.wav");
    const QString transcript = dir.filePath("news.txt");
    for (const QString& f : {audio, transcript}) {
        QFile file(f);
        file.open(QIODevice::WriteOnly);
        file.write("Good evening.");
    }
    dialog->pickFile = [&](RecordingLessonDialog::Pick pick) {
        return pick == RecordingLessonDialog::Pick::Recording ? audio : transcript;
    };
    dialog->btAudio->click();
    dialog->btTranscript->click();
    EXPECT_EQ(dialog->edTitle->text(),
              "Evening News"); // the recording's name until the learner types one

    // A lesson of that name exists: "go back" starts nothing, "another name" numbers it.
    QDir().mkpath(folder);
    QFile old(QDir(folder).filePath("Evening News.svk"));
    old.open(QIODevice::WriteOnly);
    old.write("an older lesson");
    old.close();
    std::vector<int> answers = {2, 1};
    QStringList asked;
    dialog->askReplace = [&](const QString& name) {
        asked << name;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    dialog->btStart->click();
    EXPECT_FALSE(dialog->running());
    EXPECT_TRUE(outputs.empty());
    dialog->btStart->click();
    EXPECT_EQ(asked, QStringList({"Evening News.svk", "Evening News.svk"}));
    ASSERT_EQ(outputs.size(), 1u);
    const QString made = QDir(folder).filePath("Evening News (2).svk");
    EXPECT_EQ(QString::fromStdString(outputs[0]), made);

    ASSERT_TRUE(waitFor([&] { return !dialog->running(); }));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(app.core().LoadedFlnm, made);
    EXPECT_EQ(app.core().model().ESnCt(), 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    QFile kept(QDir(folder).filePath("Evening News.svk"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "an older lesson");
    (void)fake;
}

// Files dropped on the main window: a lesson opens as File -> Load does; a
// recording with its subtitles opens the dialog with them filled in.
TEST_F(RecordingMenu, FilesDroppedOnTheWindow) {
    const auto drop = [&](const QStringList& files) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : files) {
            QFile file(f);
            if (!file.exists() && file.open(QIODevice::WriteOnly)) file.write("x");
            urls << QUrl::fromLocalFile(f);
        }
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &event);
    };

    const QString lesson = dir.filePath("Dropped.svk");
    const std::vector<char> bytes = svk::test::lessonBytes(svk::test::smallModel());
    QFile f(lesson);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), qint64(bytes.size()));
    f.close();
    drop({lesson});
    EXPECT_EQ(app.core().LoadedFlnm, lesson);
    EXPECT_EQ(w.findChild<RecordingLessonDialog*>(), nullptr);

    const QString video = dir.filePath("talk.mp4"), en = dir.filePath("talk.srt"),
                  ja = dir.filePath("talk.ja.srt");
    drop({video, ja, en});
    auto* dialog = w.findChild<RecordingLessonDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->edAudio->text(), video);
    EXPECT_EQ(dialog->edTranscript->text(), en);
    EXPECT_EQ(dialog->edJapanese->text(), ja);
    EXPECT_TRUE(dialog->rbJapaneseFile->isChecked());
    EXPECT_EQ(dialog->edTitle->text(), "talk");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return !dialog->listing(); }));
}

// The tracks of a real video, listed through the aligner module off the UI
// thread: two audio tracks and two subtitle tracks made by ffmpeg.
TEST(RecordingTracks, RealVideoTracksAreListedThroughTheModule) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const auto write = [&](const char* name, const char* text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    };
    write("en.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello there.\n");
    write("ja.srt", "1\n00:00:00,000 --> 00:00:01,000\nこんにちは。\n");
    const QString video = dir.filePath("two.mkv");
    const QString cmd =
        QStringLiteral("cd '%1' && ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 "
                       "-f lavfi -i sine=frequency=660:duration=1 -i en.srt -i ja.srt "
                       "-map 0 -map 1 -map 2 -map 3 -c:a flac -c:s srt "
                       "-metadata:s:a:0 language=eng -metadata:s:a:0 title=Main "
                       "-metadata:s:a:1 language=jpn -metadata:s:s:0 language=eng "
                       "-metadata:s:s:1 language=jpn two.mkv")
            .arg(dir.path());
    ASSERT_EQ(std::system(cmd.toUtf8().constData()), 0);

    RecordingLessonDialog dialog(dir.filePath("lessons"));
    dialog.show();
    dialog.edAudio->setText(video);
    ASSERT_TRUE(waitFor([&] { return dialog.cbAudioTrack->count() > 0; }, 60000))
        << dialog.lbStatus->text().toStdString();
    ASSERT_EQ(dialog.cbAudioTrack->count(), 2);
    EXPECT_TRUE(dialog.cbAudioTrack->itemText(0).startsWith(QStringLiteral("0: 英語 — Main (flac")))
        << dialog.cbAudioTrack->itemText(0).toStdString();
    EXPECT_TRUE(dialog.cbAudioTrack->itemText(1).startsWith(QStringLiteral("1: 日本語 (flac")))
        << dialog.cbAudioTrack->itemText(1).toStdString();
    EXPECT_EQ(dialog.cbSubtitleTrack->currentData().toInt(), 2);
    EXPECT_EQ(dialog.cbJapaneseTrack->currentData().toInt(), 3);
    EXPECT_TRUE(dialog.rbSubtitleTrack->isChecked());
    EXPECT_TRUE(dialog.rbJapaneseTrack->isChecked());
}

// The real aligner through the dialog: a recording festival speaks, its
// text pasted; the lesson comes out and opens.
TEST(RecordingEndToEnd, SpokenRecordingBecomesALessonThatOpens) {
    if (std::system("festival --version >/dev/null 2>&1") != 0 ||
        !QFileInfo::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts"))
        GTEST_SKIP() << "festival with the HTS voice is not installed";
    QTemporaryDir dir;
    const std::vector<std::string> text = {"The morning train was crowded with students.",
                                           "She found a seat near the window."};
    const int rate = 16000;
    std::vector<int16_t> all(size_t(0.3 * rate), 0);
    for (const auto& s : svk::build::synthesize(text, rate)) {
        all.insert(all.end(), s.samples.begin(), s.samples.end());
        all.resize(all.size() + size_t(0.4 * rate), 0);
    }
    const QString wav = dir.filePath("train.wav");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(wav).constData(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_short(f, all.data(), sf_count_t(all.size()));
    sf_close(f);

    RecordingLessonDialog dialog(dir.filePath("lessons"));
    QString opened;
    dialog.onLessonReady = [&](const QString& p) { opened = p; };
    dialog.show();
    dialog.edAudio->setText(wav);
    dialog.rbTranscriptPaste->setChecked(true);
    dialog.mmPaste->setPlainText(QString::fromStdString(text[0] + "\n" + text[1]));
    dialog.edTitle->setText(QStringLiteral("第1課: Morning Train"));

    // Cancelled once it has begun: the worker stops and nothing is left.
    dialog.btStart->click();
    ASSERT_TRUE(dialog.running()) << dialog.mmMessage->toPlainText().toStdString();
    waitFor([&] { return dialog.pbProgress->value() > 0 || !dialog.running(); }, 300000);
    dialog.btCancel->click();
    ASSERT_TRUE(waitFor([&] { return !dialog.running(); }, 300000));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(dialog.lbStatus->text().contains(QStringLiteral("取り消しました")))
        << dialog.lbStatus->text().toStdString();
    EXPECT_TRUE(QDir(dir.filePath("lessons")).entryList(QDir::Files | QDir::Hidden).isEmpty());

    dialog.btStart->click();
    ASSERT_TRUE(dialog.running()) << dialog.mmMessage->toPlainText().toStdString();
    ASSERT_TRUE(waitFor([&] { return !dialog.running(); }, 300000));
    const QString name = QStringLiteral("第1課_ Morning Train");
    ASSERT_EQ(opened, QDir(dir.filePath("lessons")).filePath(name + ".svk"))
        << dialog.mmMessage->toPlainText().toStdString();
    EXPECT_EQ(QDir(dir.filePath("lessons")).entryList(QDir::Files),
              QStringList({name + ".svk", name + ".txt"}));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    svk::setAlignerModuleFolders({QStringLiteral(SVK_ALIGN_MODULE_BUILD_DIR)});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
