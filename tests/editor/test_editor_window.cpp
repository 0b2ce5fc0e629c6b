// The editor window as a learner uses it: open a lesson, drag a word's end,
// merge two phrases, type the Japanese of a sentence, undo and redo, save,
// and the saved lesson read back with its edit for the history; switch to
// the spectrogram and back; align a sentence again (with a stand-in for
// the aligner module), refused, dismissed and taken.
#include "editor/LessonFiles.h"
#include "editorwindow/EditorWindow.h"
#include "editorwindow/SentenceRealigner.h"
#include "editorwindow/WaveformView.h"
#include "model/Cp932.h"

#include "LessonFixtures.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUndoStack>
#include <gtest/gtest.h>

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

// smallModel with touching words, written as a lesson file in a fresh folder.
struct LessonOnDisk {
    fs::path dir;
    std::string path;
    explicit LessonOnDisk(const char* name) {
        dir = fs::temp_directory_path() /
              (std::string(name) + "-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        TDorBase m = svk::test::smallModel();
        for (int i = 0; i < 8; ++i)
            m.EWd()[i].St = 0.5 * i, m.EWd()[i].Ed = 0.5 * (i + 1);
        const auto bytes = svk::test::lessonBytes(m, {.lessons = true, .announcement = true});
        path = (dir / "lesson.svk").string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~LessonOnDisk() { fs::remove_all(dir); }
};

} // namespace

TEST(EditorWindow, ALearnerEditsUndoesRedoesAndSaves) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const fs::path dir =
        fs::temp_directory_path() / ("svk-editor-window-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    TDorBase m = svk::test::smallModel();
    for (int i = 0; i < 8; ++i)
        m.EWd()[i].St = 0.5 * i, m.EWd()[i].Ed = 0.5 * (i + 1);
    const auto bytes = svk::test::lessonBytes(m, {.lessons = true, .announcement = true});
    const std::string path = (dir / "lesson.svk").string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    int plays = 0;
    uint32_t lastSize = 0;
    QString savedPath;
    svk::history::LessonEdit savedEdit;
    EditorPorts ports;
    ports.play = [&](const char*, uint32_t size) { ++plays, lastSize = size; };
    ports.saved = [&](const QString& p, const svk::history::LessonEdit& e) {
        savedPath = p;
        savedEdit = e;
    };
    EditorWindow w(std::move(ports));
    w.openFile(QString::fromStdString(path));
    ASSERT_TRUE(waitFor([&] { return w.document().count(kTypeWord) == 8; }));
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
    fs::remove_all(dir);
}

TEST(EditorWindow, TheSpectrogramTakesTheWaveformsPlaceAndGivesItBack) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const LessonOnDisk lesson("svk-editor-spectrogram");
    EditorWindow w{EditorPorts{}};
    w.resize(800, 500);
    w.openFile(QString::fromStdString(lesson.path));
    ASSERT_TRUE(waitFor([&] { return w.document().count(kTypeWord) == 8; }));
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
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const LessonOnDisk lesson("svk-editor-realign");
    EditorWindow w{EditorPorts{}};
    w.openFile(QString::fromStdString(lesson.path));
    ASSERT_TRUE(waitFor([&] { return w.document().count(kTypeWord) == 8; }));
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
