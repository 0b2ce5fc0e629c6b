// The editor window as a learner uses it: open a lesson, drag a word's end,
// merge two phrases, type the Japanese of a sentence, undo and redo, save,
// and the saved lesson read back with its edit for the history; the same
// while the recording is still being read; switch to the spectrogram and
// back; align a sentence again (with a stand-in for the aligner module),
// refused, dismissed and taken.
#include "editor/EditSource.h"
#include "editor/LessonFiles.h"
#include "editorwindow/EditorWindow.h"
#include "editorwindow/SentenceRealigner.h"
#include "editorwindow/WaveformView.h"
#include "history/ContentHash.h"
#include "model/Cp932.h"

#include "LessonFixtures.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace svk::editor;
namespace fs = std::filesystem;

namespace {

QAction* action(QWidget& w, const QString& text) {
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

template <class Done> bool waitFor(Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 25);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Pixels of the waveform's colour in the view.
int wavePixels(WaveformView& v) {
    const QImage img = v.grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == QColor(40, 90, 160);
    return n;
}

// The application, a folder of the test's own, and in it a lesson of eight
// words of half a second each; the ports count the plays and keep the save.
struct Fixture {
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    fs::path dir;
    std::string path;
    int plays = 0;
    uint32_t lastSize = 0;
    QString savedPath;
    svk::history::LessonEdit savedEdit;

    Fixture() {
        dir = fs::temp_directory_path() /
              ("svk-editor-window-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        TDorBase m = svk::test::smallModel();
        for (int i = 0; i < 8; ++i)
            m.EWd()[i].St = 0.5 * i, m.EWd()[i].Ed = 0.5 * (i + 1);
        const auto bytes = svk::test::lessonBytes(m, {.lessons = true, .announcement = true});
        path = (dir / "lesson.svk").string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~Fixture() { fs::remove_all(dir); }

    EditorPorts ports() {
        EditorPorts p;
        p.play = [this](const char*, uint32_t size) { ++plays, lastSize = size; };
        p.saved = [this](const QString& to, const svk::history::LessonEdit& e) {
            savedPath = to;
            savedEdit = e;
        };
        return p;
    }
};

} // namespace

TEST(EditorWindow, ALearnerEditsUndoesRedoesAndSaves) {
    Fixture f;
    const std::string& path = f.path;
    int& plays = f.plays;
    const uint32_t& lastSize = f.lastSize;
    const QString& savedPath = f.savedPath;
    const svk::history::LessonEdit& savedEdit = f.savedEdit;
    EditorWindow w(f.ports());
    w.openFile(QString::fromStdString(path));
    ASSERT_TRUE(waitFor([&] { return w.recordingReady(); }));
    ASSERT_EQ(w.document().count(kTypeWord), 8);
    const auto word = [&](int i) { return w.document().rows(kTypeWord)[size_t(i)]; };

    // Snapping is the core's (tested there); here the drop lands where it is let go.
    QAction* snap = w.findChild<QAction*>("snapAction");
    ASSERT_TRUE(snap && snap->isChecked());
    snap->setChecked(false);
    // Drag word 3's end: the next word's start follows, and the second around it plays.
    w.view()->onBoundaryDropped({3, true}, 2.04);
    EXPECT_DOUBLE_EQ(word(3).Ed, 2.04);
    EXPECT_DOUBLE_EQ(word(4).St, 2.04);
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(lastSize, svk::test::smallFormat().nAvgBytesPerSec);

    // Merge phrases 0 and 1 from the menu.
    w.view()->select(kTypePhrase, 0, {2, true});
    ASSERT_TRUE(action(w, QStringLiteral("次の要素と結合(&M)")));
    action(w, QStringLiteral("次の要素と結合(&M)"))->trigger();
    EXPECT_EQ(w.document().count(kTypePhrase), 3);

    // Type the Japanese of sentence 1.
    w.view()->select(kTypeSentence, 1, {7, true});
    w.view()->onSelectionChanged();
    auto* jpn = w.findChild<QLineEdit*>("edJapanese");
    ASSERT_TRUE(jpn);
    jpn->setText(QStringLiteral("はい。"));
    emit jpn->editingFinished();
    EXPECT_EQ(w.document().rows(kTypeSentence)[1].Jpn, svk::utf8ToCp932("はい。"));
    EXPECT_TRUE(w.isModified());

    // Undo all three, redo all three.
    QUndoStack* undo = w.undoStack();
    ASSERT_EQ(undo->count(), 3);
    undo->undo(), undo->undo(), undo->undo();
    EXPECT_DOUBLE_EQ(word(3).Ed, 2.0);
    EXPECT_EQ(w.document().count(kTypePhrase), 4);
    EXPECT_FALSE(w.isModified());
    undo->redo(), undo->redo(), undo->redo();
    EXPECT_DOUBLE_EQ(word(3).Ed, 2.04);

    // Save: the file reads back with the edits, the history gets the map.
    action(w, QStringLiteral("保存(&S)"))->trigger();
    ASSERT_TRUE(waitFor([&] { return !savedPath.isEmpty(); }));
    EXPECT_FALSE(w.isModified());
    const OpenedLesson back = openLesson(path);
    EXPECT_DOUBLE_EQ(back.model.EWd()[3].Ed, 2.04);
    EXPECT_EQ(back.model.EPh().size(), 3u);
    EXPECT_EQ(back.model.ESn()[1].Jpn, svk::utf8ToCp932("はい。"));
    EXPECT_NE(savedEdit.oldId, savedEdit.newId);
    EXPECT_EQ(savedEdit.oldOfNew.at(svk::history::ElementKind::Phrase)[0],
              (std::vector<int>{0, 1}));
}

// The texts come before the recording: what the learner does meanwhile is
// kept, a save asked for then waits for the file's hash, and the waveform
// is drawn when it arrives.
TEST(EditorWindow, EditsAndASaveBeforeTheRecordingIsReadAreKept) {
    Fixture f;
    const std::string& path = f.path;
    const int& plays = f.plays;
    const QString& savedPath = f.savedPath;
    const svk::history::LessonEdit& savedEdit = f.savedEdit;
    const std::string openedHash = svk::history::contentHashOfFile(path).hash;
    EditorWindow w(f.ports());
    std::atomic<bool> release{false};
    w.setRecordingGate([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    w.show();
    w.openFile(QString::fromStdString(path));
    ASSERT_TRUE(waitFor([&] { return w.document().count(kTypeWord) == 8; }));
    ASSERT_FALSE(w.recordingReady());
    EXPECT_EQ(wavePixels(*w.view()), 0);

    // A drop with snapping on: there are no samples to snap to or play yet.
    w.view()->onBoundaryDropped({3, true}, 2.04);
    EXPECT_DOUBLE_EQ(w.document().rows(kTypeWord)[3].Ed, 2.04);
    EXPECT_EQ(plays, 0);
    action(w, QStringLiteral("保存(&S)"))->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(savedPath.isEmpty());
    EXPECT_TRUE(w.isModified());

    release = true;
    ASSERT_TRUE(waitFor([&] { return !savedPath.isEmpty(); }));
    EXPECT_TRUE(w.recordingReady());
    EXPECT_FALSE(w.isModified());
    EXPECT_DOUBLE_EQ(openLesson(path).model.EWd()[3].Ed, 2.04);
    EXPECT_EQ(savedEdit.oldId, openedHash);
    EXPECT_EQ(savedEdit.newId, svk::history::contentHashOfFile(path).hash);
    EXPECT_GT(wavePixels(*w.view()), 100);
    // The recording kept across the save still plays.
    w.view()->onBoundaryDropped({3, true}, 2.1);
    EXPECT_EQ(plays, 1);
}

// The playback cursor repaints only the strips under its old and new places;
// the picture must come out as a whole paint draws it, waveform strokes that
// fall a pixel beside their column included.
TEST(WaveformView, TheCursorsStripRepaintDrawsWhatAWholePaintDraws) {
    Fixture f;
    // Silence with a burst of sound: the silent columns are strokes of no
    // length, which land beside their column.
    const TDorBase model = svk::test::smallModel();
    const tWAVEFORMATEX format = svk::test::smallFormat();
    std::vector<char> samples(size_t(4 * format.nAvgBytesPerSec), 0);
    const std::vector<char> burst = svk::test::rampSamples(format, 0.8);
    std::copy(burst.begin(), burst.end(), samples.begin() + format.nAvgBytesPerSec);
    const std::string path = (f.dir / "quiet.svk").string();
    svk::LessonFileContent content;
    content.model = &model;
    content.format = format;
    content.samples = samples;
    svk::writeLessonFile(path, content);
    const EditSource source = loadEditSource(path);
    const EditDocument doc(source.lesson->model, source.lesson->seconds);
    WaveformView view;
    view.resize(613, 300);
    view.setDocument(&doc, source.peaks.get(), source.lesson->format.nSamplesPerSec);
    view.select(kTypePhrase, 1, {2, true});
    for (const double span : {4.0, 1.3, 0.07}) {
        for (const double at : {0.1, 0.45, 0.8}) {
            view.setVisible(2.2 - span / 2, span);
            const double from = 2.2 - span / 2 + span * at, to = from + span * 0.0123;
            view.setCursor(from);
            QImage strips(view.size(), QImage::Format_ARGB32_Premultiplied);
            view.render(&strips);
            const QRect dirty = view.cursorStrip(from) | view.cursorStrip(to);
            view.setCursor(to);
            view.render(&strips, dirty.topLeft(), QRegion(dirty));
            QImage whole(view.size(), QImage::Format_ARGB32_Premultiplied);
            view.render(&whole);
            EXPECT_TRUE(strips == whole) << span << " s across, cursor at " << at;
        }
    }
}

TEST(EditorWindow, TheSpectrogramTakesTheWaveformsPlaceAndGivesItBack) {
    Fixture f;
    EditorWindow w{EditorPorts{}};
    w.resize(800, 500);
    w.openFile(QString::fromStdString(f.path));
    ASSERT_TRUE(waitFor([&] { return w.recordingReady(); }));
    ASSERT_EQ(w.document().count(kTypeWord), 8);
    // The middle of the picture, clear of the time labels and the marks.
    const auto middle = [&] {
        const QImage shot = w.view()->grab().toImage();
        return QColor(shot.pixel(shot.width() / 3, shot.height() / 4));
    };
    EXPECT_GT(middle().lightness(), 200); // the waveform's light ground
    QAction* toggle = w.findChild<QAction*>("spectrogramAction");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::Key_V));
    toggle->trigger();
    // Dark until the tiles come, and a ramp's spectrum is dark too; never the light ground.
    EXPECT_TRUE(waitFor([&] { return middle().lightness() < 120; }));
    toggle->trigger();
    EXPECT_GT(middle().lightness(), 200);
}

TEST(EditorWindow, ReAligningASentenceIsRefusedDismissedOrTakenAsOneEdit) {
    Fixture f;
    EditorWindow w{EditorPorts{}};
    w.openFile(QString::fromStdString(f.path));
    ASSERT_TRUE(waitFor([&] { return w.recordingReady(); }));
    ASSERT_EQ(w.document().count(kTypeWord), 8);
    auto* realigner = static_cast<SentenceRealigner*>(w.findChild<QObject*>("realigner"));
    ASSERT_TRUE(realigner);
    // The stand-in runs on the module's worker; what it was asked is read
    // once the job is back.
    svk::align::SentenceSpanRequest asked;
    svk::align::SentenceSpanResult answer;
    realigner->setAligner([&](const svk::align::SentenceSpanRequest& r, svk::align::JobControl&,
                              svk::align::SentenceSpanResult& out) {
        asked = r;
        out = answer;
    });
    QAction* realign = action(w, QStringLiteral("この文を合わせ直す(&R)"));
    ASSERT_TRUE(realign);
    const ElementTable before = w.document().model().Elements;
    const auto runOnce = [&] {
        w.view()->select(kTypeWord, 2, {}); // a word of sentence 0, as a click selects it
        w.view()->onSelectionChanged();
        realign->trigger();
        return waitFor([&] { return !realigner->running(); });
    };

    // Refused: said with the word named, nothing changed.
    answer.failure = svk::align::SentenceSpanFailure::DoesNotMatch;
    answer.wrongWords = {"know"};
    answer.error = "the audio does not match the words \"know\"";
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(asked.text, "I know that you can do it.");
    EXPECT_DOUBLE_EQ(asked.start, 0.0);
    EXPECT_DOUBLE_EQ(asked.end, 3.0);
    auto* box = w.findChild<QMessageBox*>("realignMessage");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains(QStringLiteral("「know」"))) << box->text().toStdString();
    EXPECT_EQ(box->informativeText().toStdString(), answer.error);
    box->close();
    EXPECT_FALSE(realigner->proposing());
    EXPECT_EQ(w.undoStack()->count(), 0);
    EXPECT_TRUE(w.document().model().Elements == before);

    // A proposal of three words: shown, dismissed, nothing changed.
    answer = {};
    answer.failure = svk::align::SentenceSpanFailure::None;
    answer.words = {{"I", 0.1, 0.6, true, true},
                    {"know", 0.6, 1.4, false, false},
                    {"it.", 1.5, 2.2, false, true}};
    ASSERT_TRUE(runOnce());
    ASSERT_TRUE(realigner->proposing());
    EXPECT_EQ(realigner->sentence(), 0);
    w.findChild<QPushButton*>("realignDismiss")->click();
    EXPECT_FALSE(realigner->proposing());
    EXPECT_TRUE(w.document().model().Elements == before);

    // Taken: one edit, undone to the table as it was.
    ASSERT_TRUE(runOnce());
    w.findChild<QPushButton*>("realignAccept")->click();
    EXPECT_FALSE(realigner->proposing());
    ASSERT_EQ(w.undoStack()->count(), 1);
    EXPECT_EQ(w.document().lastWord(kTypeSentence, 0), 2);
    EXPECT_DOUBLE_EQ(w.document().rows(kTypeWord)[1].Ed, 1.4);
    EXPECT_EQ(w.document().invariantFault(), "");
    w.undoStack()->undo();
    EXPECT_TRUE(w.document().model().Elements == before);
}
