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
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <fstream>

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
        dialog.show();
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

// The player as the program builds it: the File menu entry opens the
// dialog over the per-user lesson folder, an existing lesson is never
// replaced unasked, and the finished lesson is loaded as File -> Load does.
TEST(RecordingMenu, FinishedLessonOpensInThePlayerAndNothingIsOverwrittenUnasked) {
    QTemporaryDir dir;
    // The per-user folder is the data folder (on Windows AppData's).
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    qputenv("AppData", dir.path().toUtf8());
    svk::AppOptions o;
    o.audio = "null";
    o.newsHost = o.homeHost = QStringLiteral("127.0.0.1:9");
    o.storePath = dir.filePath("store.json");
    svk::ManualPlayer player;
    svk::PlayerApp::Seams s;
    s.device = std::make_unique<svk::StandInDevice>();
    s.player = &player;
    s.randomSeed = 1;
    svk::PlayerApp app(o, std::move(s));
    TWavOut& w = app.window();
    w.onFirstPaint = {};
    QStringList errors;
    w.onReportError = [&](const QString& m) { errors << m; };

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
    dialog->pickFile = [&](bool isAudio) { return isAudio ? audio : transcript; };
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

// The aligner is a module opened at the first build: where it cannot be
// found, the build fails at once and says so, and nothing is written.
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

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    svk::setAlignerModuleFolders({QStringLiteral(SVK_ALIGN_MODULE_BUILD_DIR)});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
