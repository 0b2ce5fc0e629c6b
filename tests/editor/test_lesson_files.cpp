// Opening and saving edited lessons: an unchanged lesson saves to the same
// bytes, edits read back, drills follow their elements or are made again,
// explanations keep their escapes, and a failed save leaves the old file;
// the outline read first and the recording read after it.
#include "editor/EditCommands.h"
#include "editor/EditDrills.h"
#include "editor/EditSource.h"
#include "editor/LessonFiles.h"
#include "history/ContentHash.h"
#include "model/FileAccess.h"

#include "LessonFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace svk::editor;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path dir;
    TempDir() {
        dir = fs::temp_directory_path() /
              ("svk-editor-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TempDir() { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string lessonFile(const TempDir& t, const std::string& name, const TDorBase& m,
                       svk::test::FileParts parts) {
    const auto bytes = svk::test::lessonBytes(m, parts);
    put(t.path(name), std::string(bytes.begin(), bytes.end()));
    return t.path(name);
}

void saveAndCompare(const std::string& original, const TempDir& t) {
    const std::string before = bytesOf(original);
    OpenedLesson o = openLesson(original);
    EditDocument doc(o.model, o.seconds);
    saveLesson(o, doc, t.path("copy.svk"));
    EXPECT_EQ(bytesOf(t.path("copy.svk")), before) << original;
    saveLesson(o, doc, original);
    EXPECT_EQ(bytesOf(original), before) << original;
}

} // namespace

TEST(LessonFiles, AnUnchangedLessonSavesToTheSameBytes) {
    TempDir t;
    const TDorBase m = svk::test::smallModel();
    saveAndCompare(lessonFile(t, "full.svk", m, {.lessons = true, .announcement = true}), t);
    saveAndCompare(lessonFile(t, "plain.svk", m, {.lessons = true}), t);
    saveAndCompare(lessonFile(t, "bare.svk", m, {.lessons = false}), t);
}

#ifdef SVK_DEMO_LESSON
TEST(LessonFiles, TheDemoLessonSavesToTheSameBytes) {
    TempDir t;
    fs::copy_file(SVK_DEMO_LESSON, t.path("demo.svk"));
    const fs::path txt = fs::path(SVK_DEMO_LESSON).replace_extension(".txt");
    if (fs::exists(txt)) fs::copy_file(txt, t.path("demo.txt"));
    const std::string explanation = bytesOf(t.path("demo.txt"));
    saveAndCompare(t.path("demo.svk"), t);
    EXPECT_EQ(bytesOf(t.path("demo.txt")), explanation);
    EXPECT_EQ(bytesOf(t.path("copy.txt")), explanation);
}
#endif

TEST(LessonFiles, EditsReadBackAndDrillsFollowTheirElements) {
    TempDir t;
    TDorBase m = svk::test::smallModel();
    // Drills on word 3, word 5 and phrase 2.
    m.LsnClst.push_back(svk::test::lessonOf(kTypeWord, 5));
    m.LsnClst.push_back(svk::test::lessonOf(kTypePhrase, 2));
    m.LsnClstInfoX[0].ed1 = 4;
    const std::string path = lessonFile(t, "l.svk", m, {.lessons = true, .announcement = true});
    put(t.path("l.txt"), "[ok]1\r\n[cm]one\r\n[cm]two\r\n");
    OpenedLesson o = openLesson(path);
    ASSERT_EQ(o.comments, (std::vector<std::string>{"one", "two"}));
    EditDocument doc(o.model, o.seconds);
    ASSERT_TRUE(splitWord(doc, 1, 0.7).edit);     // words 0 1 | 2 3 4 ...
    ASSERT_TRUE(merge(doc, kTypePhrase, 0).edit); // phrases (0 1) 2 3
    ASSERT_TRUE(setText(doc, kTypeSentence, 1, TextField::Jpn, "\x82\xcd\x82\xa2").edit);
    ASSERT_TRUE(splitAt(doc, kTypeSentence, 5).edit); // at clause 1: sentences 0 | 1 | 2
    ASSERT_TRUE(setComment(doc, 1, "\x95\x5c a\\b\r\nnext").edit); // "表" ends in 0x5C
    saveLesson(o, doc, path);

    OpenedLesson back = openLesson(path);
    EXPECT_EQ(back.model.Elements, doc.model().Elements);
    const TALesson& l = back.model.LsnClst;
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[1].tp, kTypeWord);
    EXPECT_EQ(l[1].no, 4); // word 3 is word 4 after the split before it
    EXPECT_EQ(l[2].no, 6);
    EXPECT_EQ(l[3].tp, kTypePhrase);
    EXPECT_EQ(l[3].no, 1); // phrase 2 after the merge of 0 and 1
    EXPECT_EQ(back.comments, (std::vector<std::string>{"one", "\x95\x5c a\\b\r\nnext", "two"}));
    // The blocks the editor leaves alone are the same bytes.
    const std::string was = std::string(
        svk::test::lessonBytes(m, {.lessons = true, .announcement = true}).data(), o.fileSize);
    const std::string now = bytesOf(path);
    EXPECT_EQ(now.substr(0, o.recordingEnd), was.substr(0, o.recordingEnd));
    EXPECT_EQ(now.substr(back.lessonsEnd), was.substr(o.lessonsEnd));
}

TEST(LessonFiles, ReadyMadeDrillsAreMadeAgainFromTheEditedElements) {
    TempDir t;
    // A lesson carrying the drills a lesson from a recording is given.
    OpenedLesson first =
        openLesson(lessonFile(t, "made.svk", svk::test::smallModel(), {.lessons = true}));
    makeReadyMadeDrills(first.model);
    const std::string path = lessonFile(t, "l.svk", first.model, {.lessons = true});
    OpenedLesson o = openLesson(path);
    ASSERT_TRUE(hasReadyMadeDrills(o.model));
    // A drill the learner changed makes them the learner's.
    TDorBase changed = o.model;
    changed.LsnClst[1].tm += 1;
    EXPECT_FALSE(hasReadyMadeDrills(changed));

    EditDocument doc(o.model, o.seconds);
    const int32_t sentences = doc.count(kTypeSentence);
    ASSERT_TRUE(splitWord(doc, 1, 0.7).edit);
    ASSERT_TRUE(merge(doc, kTypePhrase, 0).edit);
    ASSERT_TRUE(splitAt(doc, kTypeSentence, 5).edit);
    ASSERT_EQ(doc.count(kTypeSentence), sentences + 1);
    saveLesson(o, doc, path);

    OpenedLesson back = openLesson(path);
    EXPECT_TRUE(hasReadyMadeDrills(back.model));
    // The sentence drill and the quiz each ask every sentence, the new one too.
    ASSERT_EQ(back.model.LsnClstInfoX.size(), 4u);
    for (size_t c : {size_t(0), size_t(3)}) {
        const TLessonClstInfo& info = back.model.LsnClstInfoX[c];
        EXPECT_EQ(info.ed1 - info.st, sentences + 1) << c;
    }
}

TEST(LessonFiles, ASaveOverAChangedSourceIsRefusedAndLeavesTheFile) {
    TempDir t;
    const std::string path = lessonFile(t, "l.svk", svk::test::smallModel(), {});
    OpenedLesson o = openLesson(path);
    EditDocument doc(o.model, o.seconds);
    ASSERT_TRUE(setText(doc, kTypeWord, 0, TextField::Eng, "changed").edit);
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    const std::string before = bytesOf(path);
    EXPECT_THROW(saveLesson(o, doc, path), std::runtime_error);
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(t.dir), fs::directory_iterator()), 1);
}

TEST(LessonFiles, ASaveIntoAFolderThatIsNoFileIsRefused) {
    TempDir t;
    const std::string path = lessonFile(t, "l.svk", svk::test::smallModel(), {});
    OpenedLesson o = openLesson(path);
    EditDocument doc(o.model, o.seconds);
    fs::create_directories(t.path("taken.svk"));
    EXPECT_THROW(saveLesson(o, doc, t.path("taken.svk")), svk::FileWriteError);
    EXPECT_TRUE(fs::is_directory(t.path("taken.svk")));
}

// The outline first, the recording after it in one pass: the samples a whole
// read gives, the pyramid over them, the hash of every byte of the file (the
// blocks after the samples too); a file changed in between is refused.
TEST(EditSource, TheRecordingReadAfterTheOutlineIsTheFilesAndHashesItWhole) {
    TempDir t;
    // Over two read chunks of samples, and an announcement block after the lessons.
    const std::string path =
        lessonFile(t, "long.svk", svk::test::smallModel(),
                   {.lessons = true, .announcement = true, .recordingSeconds = 70.3});
    const OpenedLesson whole = openLesson(path);
    const OpenedLesson outline = openLessonOutline(path);
    EXPECT_TRUE(outline.recording.empty());
    EXPECT_EQ(outline.samplesSize, whole.recording.size());
    EXPECT_DOUBLE_EQ(outline.seconds, whole.seconds);
    EXPECT_EQ(outline.model.EWd().size(), whole.model.EWd().size());

    const RecordingRead r = readRecording(outline);
    ASSERT_EQ(r.samples.size(), whole.recording.size());
    EXPECT_TRUE(
        std::equal(r.samples.data(), r.samples.data() + r.samples.size(), whole.recording.data()));
    EXPECT_EQ(r.hash, svk::history::contentHashOfFile(path).hash);
    const PeakPyramid direct(whole.recording.data(), whole.recording.size(), whole.format);
    ASSERT_TRUE(r.peaks);
    EXPECT_EQ(r.peaks->columns(3.5, r.peaks->frames() / 97.3, 97),
              direct.columns(3.5, direct.frames() / 97.3, 97));

    const std::string bytes = bytesOf(path);
    for (const std::string& changed : {bytes + "x", bytes.substr(0, bytes.size() - 1),
                                       bytes.substr(0, size_t(outline.samplesAt) + 100)}) {
        put(path, changed);
        EXPECT_THROW(readRecording(outline), std::runtime_error) << changed.size();
    }
}
