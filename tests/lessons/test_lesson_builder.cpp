// The lesson builder: a tiny script spoken and written as a lesson file that
// loads as the player loads it; its word spans; its texts; and the errors a
// faulty script gets.
#include "builder/OutputPaths.h"
#include "mainwindow/ExplanationFile.h"
#include "model/Cp932.h"
#include "LessonTestUtil.h"

#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <filesystem>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace svk::build;
using svk::build::test::lessonFileBytes;
using svk::build::test::loadBytes;

namespace {

const char* kTinyScript = R"(# a tiny lesson
title: 小さな課 (Tiny)
sentence: Good morning, / how | are {you today}?
  jp: おはようございます、今日は元気ですか。
  cm: 朝のあいさつです。表現に注意。
  cm: 円記号ではない \ はそのまま。
  clause 2 jp: 今日は元気ですか
  word 1 jp: よい
sentence: Thank you.
  jp: ありがとう。
announce: Listen.
cluster: テスト (Test)
lesson: sentence 1 overlap ov=50 q=ov a=nm,en,jp section guide=1 gpause=0.5 block
  guide-en: Listen to the sentence.
  guide-jp: 文を聞きましょう。
lesson: clause 1.2 tm=2 q=nm,rp a=jp ps=0.5
)";

struct TinyLesson {
    LessonScript script;
    BuiltLesson built;
    svk::ReadLessonResult loaded;
};

// Built once: speaking takes a moment.
const TinyLesson& tiny() {
    static TinyLesson* t = [] {
        auto* x = new TinyLesson;
        x->script = parseLessonScript(kTinyScript);
        x->built = buildLessonFromScript(kTinyScript);
        x->loaded = loadBytes(lessonFileBytes(x->built));
        return x;
    }();
    return *t;
}

int16_t leftSample(const svk::ReadLessonResult& r, long frame) {
    int16_t v;
    std::memcpy(&v, r.recording.data() + frame * 4, 2);
    return v;
}

class TinyBuild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!svk::build::test::synthesizerPresent()) GTEST_SKIP() << "festival is not installed";
    }
};

} // namespace

TEST_F(TinyBuild, LoadsWithIncreasingWordTimesInsideTheRecording) {
    const auto& r = tiny().loaded;
    const TDorBase& m = r.model;
    ASSERT_TRUE(r.hasRecording);
    EXPECT_EQ(r.format.nChannels, 2);
    EXPECT_EQ(r.format.wBitsPerSample, 16);
    EXPECT_EQ(m.ESnCt(), 2);
    EXPECT_EQ(m.EClCt(), 3);
    EXPECT_EQ(m.EPhCt(), 4);
    EXPECT_EQ(m.ECoCt(), 7); // {you today} is one collocation
    ASSERT_EQ(m.EWdCt(), 8);
    const double duration = static_cast<double>(r.recording.size()) / r.format.nAvgBytesPerSec;
    double previousEnd = 0.0;
    for (int w = 0; w < m.EWdCt(); ++w) {
        SCOPED_TRACE(w);
        EXPECT_GT(m.EWd()[w].St, previousEnd);
        EXPECT_GT(m.EWd()[w].Ed, m.EWd()[w].St + 0.03); // a spoken word lasts some time
        EXPECT_LE(m.EWd()[w].Ed, duration);
        previousEnd = m.EWd()[w].Ed;
    }
}

TEST_F(TinyBuild, DerivedTimesCoverTheirWords) {
    const TDorBase& m = tiny().loaded.model;
    for (int s = 0; s < m.ESnCt(); ++s) {
        EXPECT_EQ(m.ESn()[s].St, m.EWd()[m.ESn()[s].WdL()].St);
        EXPECT_EQ(m.ESn()[s].Ed, m.EWd()[m.ESn()[s].WdH()].Ed);
    }
    for (int c = 0; c < m.EClCt(); ++c)
        for (int w = m.ECl()[c].WdL(); w <= m.ECl()[c].WdH(); ++w) {
            EXPECT_LE(m.ECl()[c].St, m.EWd()[w].St);
            EXPECT_GE(m.ECl()[c].Ed, m.EWd()[w].Ed);
        }
    // The marks became the tree: clause 1 is "how are you today?".
    EXPECT_EQ(m.ECl()[1].WdL(), 2);
    EXPECT_EQ(m.ECl()[1].WdH(), 5);
    EXPECT_EQ(m.ECo()[4].WdL(), 4);
    EXPECT_EQ(m.ECo()[4].WdH(), 5);
}

// Each word is its own stretch of speech with silence on both sides, so a word
// played alone carries nothing of its neighbours.
TEST_F(TinyBuild, EveryWordSpanIsSpeechFencedBySilence) {
    const auto& r = tiny().loaded;
    const TDorBase& m = r.model;
    const double rate = r.format.nSamplesPerSec;
    const long frames = static_cast<long>(r.recording.size() / 4);
    for (int w = 0; w < m.EWdCt(); ++w) {
        SCOPED_TRACE(w);
        const long a = std::lround(m.EWd()[w].St * rate), b = std::lround(m.EWd()[w].Ed * rate);
        double energy = 0;
        for (long i = a; i < b; ++i)
            energy += std::abs(leftSample(r, i));
        EXPECT_GT(energy / (b - a), 100.0) << "no speech inside the span";
        for (long i = std::max(0L, a - 1000); i < a - 1; ++i)
            ASSERT_EQ(leftSample(r, i), 0) << "sound just before the span, at frame " << i;
        for (long i = b + 1; i < std::min(frames, b + 1000); ++i)
            ASSERT_EQ(leftSample(r, i), 0) << "sound just after the span, at frame " << i;
    }
    // Both channels carry the same voice.
    for (long i = 0; i < frames; i += 97)
        ASSERT_EQ(std::memcmp(r.recording.data() + i * 4, r.recording.data() + i * 4 + 2, 2), 0);
}

TEST_F(TinyBuild, TextsRoundTripThroughCodePage932) {
    const auto& r = tiny().loaded;
    const TDorBase& m = r.model;
    EXPECT_EQ(svk::cp932ToUtf8(m.DorTitle), "小さな課 (Tiny)");
    EXPECT_EQ(svk::cp932ToUtf8(m.ESn()[0].Jpn), "おはようございます、今日は元気ですか。");
    EXPECT_EQ(m.ESn()[0].Eng, "Good morning, how are you today?");
    EXPECT_EQ(svk::cp932ToUtf8(m.ECl()[1].Jpn), "今日は元気ですか");
    EXPECT_EQ(m.ECl()[0].Eng, "Good morning,");
    EXPECT_EQ(m.ECl()[0].Jpn, ""); // no Japanese given: none, never the English in its place
    EXPECT_EQ(svk::cp932ToUtf8(m.EWd()[0].Jpn), "よい");
    EXPECT_EQ(m.EWd()[5].Eng, "today"); // punctuation is not part of the word
    EXPECT_EQ(m.ECo()[4].Eng, "you today?");
    EXPECT_EQ(svk::cp932ToUtf8(m.LsnClstInfoX[0].Title), "テスト (Test)");
    EXPECT_EQ(svk::cp932ToUtf8(m.LsnClst[0].lsCmJ), "文を聞きましょう。");
}

TEST_F(TinyBuild, LessonsAndAnnouncementsAreStored) {
    const auto& r = tiny().loaded;
    const TDorBase& m = r.model;
    ASSERT_EQ(m.LsnClstCt, 1);
    ASSERT_EQ(m.LsnCt, 2);
    const TLesson& a = m.Lsn[0];
    EXPECT_EQ(a.tp, 6);
    EXPECT_EQ(a.no, 0);
    EXPECT_TRUE(a.fg && a.Qov && a.Anm && a.Aen && a.Ajp && a.lsEx && a.elEx);
    EXPECT_FALSE(a.Qnm || a.Qen || a.Qjp || a.Qrp || a.Qyn);
    EXPECT_EQ(a.ov, 50.0);
    EXPECT_EQ(a.lsNo, 0);
    EXPECT_EQ(a.lsPs, 0.5);
    const TLesson& b = m.Lsn[1];
    EXPECT_EQ(b.tp, 5);
    EXPECT_EQ(b.no, 1); // second clause of sentence 1
    EXPECT_EQ(b.tm, 2);
    EXPECT_TRUE(b.Qnm && b.Qrp && b.Ajp);
    EXPECT_EQ(b.lsNo, -1);
    EXPECT_EQ(b.ps, 0.5);

    ASSERT_EQ(m.AncCt, 1);
    ASSERT_TRUE(r.hasAnnouncement);
    ASSERT_FALSE(r.announce.empty()); // same format as the recording, so kept
    const double annDuration = static_cast<double>(r.announce.size()) / r.format.nAvgBytesPerSec;
    EXPECT_GT(m.Anc[0].Ed, m.Anc[0].St + 0.2);
    EXPECT_LE(m.Anc[0].Ed, annDuration);
}

TEST_F(TinyBuild, ExplanationFileReadsBackOneCommentPerSentence) {
    auto comments = svk::parseCmFile(tiny().built.explanation, 2);
    ASSERT_EQ(comments.size(), 2u);
    // 表 ends in the byte 0x5C in code page 932; it must not be doubled.
    EXPECT_EQ(svk::cp932ToUtf8(comments[0]),
              "朝のあいさつです。表現に注意。\r\n円記号ではない \\ はそのまま。");
    EXPECT_EQ(comments[1], " "); // no comment: one blank, shown trimmed to nothing
}

// Faults in a script: each names its line, and none needs the synthesizer.
TEST(LessonScriptErrors, NameTheLine) {
    struct Case {
        const char* script;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"title: T\nsentence: Hello there.\n  jp: 笑顔 😀\n", 3, "code page 932"},
        {"title: T\nsentence: Hello.\n  cm: €\n", 3, "code page 932"},
        {"title: T\ncluster: 😀\nlesson: sentence 1\nsentence: Hi.\n", 2, "code page 932"},
        {"title: T\nsentence Hello\n", 2, "key: value"},
        {"title: T\nsentence: a { b c\n", 2, "not closed"},
        {"title: T\nsentence: a | | b\n", 2, "empty phrase"},
        {"title: T\nsentence: Caf\xC3\xA9 au lait.\n", 2, "ASCII"},
        {"title: T\nsentence: Hello.\n  colour: red\n", 3, "unknown sentence detail"},
        {"title: T\nsentence: Hello.\n  phrase 3 jp: x\n", 3, "does not exist"},
        {"title: T\nsentence: Hello.\ncluster: c\nlesson: sentence 2\n", 4, "does not exist"},
        {"title: T\nsentence: Hello.\ncluster: c\nlesson: word 1\n", 4, "SENTENCE.N"},
        {"title: T\nsentence: Hello.\ncluster: c\nlesson: sentence 1 ov=150\n", 4, "0 to 100"},
        {"title: T\nsentence: Hello.\ncluster: c\nlesson: sentence 1 tm=two\n", 4, "whole number"},
        {"title: T\nsentence: Hello.\ncluster: c\nlesson: sentence 1 guide=2\n", 4, "guide 2"},
        {"title: T\nsentence: Hello.\ncluster: c\nlesson: sentence 1 yn no-back=3\n"
         "lesson: sentence 1\n",
         4, "outside the cluster"},
        {"title: T\nsentence: Hello.\n  cm: C:\\new folder\n", 3, "backslash"},
        {"title: T\nlesson: sentence 1\n", 2, "before the first"},
        {"sentence: Hello.\n", 1, "no \"title\""},
        // Values the player would refuse or play as silence.
        {"title: T\nparams: gain=1e308\n", 2, "\"gain\" must be 0 to 16"},
        {"title: T\nparams: fade=1e308\n", 2, "\"fade\" must be 0 to 1 seconds"},
        {"title: T\nparams: interval=1e308\n", 2, "\"interval\" must be 0 to 60 seconds"},
        {"title: T\nparams: guide-gain=17\n", 2, "must be 0 to 16"},
        {"title: T\nsentence: Hello.\ncluster: c\nlesson: sentence 1 tm=20000\n", 4,
         "tm must be 1 to 100"},
        {"title: T\nsentence: Hello.\ncluster: c\nlesson: sentence 1 ps=20000\n", 4,
         "ps must be 0 to 60 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            buildLessonFromScript(c.script);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ":", 0), 0u);
        }
    }
}

TEST(LessonScriptParse, MarksMakeClausesPhrasesAndCollocations) {
    LessonScript s = parseLessonScript("title: T\n"
                                       "sentence: If it rains, / we | will {stay home}.\n");
    ASSERT_EQ(s.sentences.size(), 1u);
    const auto& sn = s.sentences[0];
    EXPECT_EQ(sn.spoken, "If it rains, we will stay home.");
    ASSERT_EQ(sn.words.size(), 7u);
    ASSERT_EQ(sn.collocations.size(), 6u); // "stay home." is one collocation
    EXPECT_EQ(sn.collocations[5].first, 5);
    EXPECT_EQ(sn.collocations[5].last, 6);
    ASSERT_EQ(sn.phrases.size(), 3u);
    ASSERT_EQ(sn.clauses.size(), 2u);
    EXPECT_EQ(sn.clauses[1].first, 1);
    EXPECT_EQ(sn.clauses[1].last, 2);
    EXPECT_EQ(sn.spokenWords[6], "home."); // the full stop after "}" joins the last word
    EXPECT_EQ(bareWord("\"Hello,"), "Hello");
    EXPECT_EQ(bareWord("don't"), "don't");
}

TEST(LessonScriptParse, SchemeStringsCannotBreakOut) {
    // A text is handed to the synthesizer as one quoted string, whatever it holds.
    EXPECT_EQ(schemeString("say \"hi\") (system \"rm\")"),
              "\"say \\\"hi\\\") (system \\\"rm\\\")\"");
    EXPECT_EQ(schemeString("a\\b"), "\"a\\\\b\"");
}

TEST(LessonSpeech, MissingSynthesizerIsNamed) {
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", "/nonexistent", 1);
    try {
        synthesize({"Hello."}, 22050);
        ADD_FAILURE() << "no error";
    } catch (const SpeechError& e) {
        EXPECT_NE(std::string(e.what()).find("festival"), std::string::npos) << e.what();
    }
    setenv("PATH", saved.c_str(), 1);
}

// A killed build's temporary folder is removed by the next build; a folder of
// a running build, a foreign name and a link are left alone.
TEST(LessonBuildTemp, StaleFoldersOfKilledBuildsAreRemoved) {
    namespace fs = std::filesystem;
    const fs::path tmp = fs::temp_directory_path() / ("svk-stale-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    // A process number that is not running (the highest a system allows is below it).
    const fs::path dead = tmp / "svk-build-999999999-abcdef";
    const fs::path alive = tmp / ("svk-build-" + std::to_string(::getpid()) + "-abcdef");
    const fs::path other = tmp / "svk-builder-1-x";
    fs::create_directories(dead / "inner");
    std::ofstream(dead / "inner" / "a.wav") << "x";
    fs::create_directories(alive);
    fs::create_directories(other);
    fs::create_directory_symlink(other, tmp / "svk-build-999999998-link");
    EXPECT_EQ(svk::build::removeStaleBuildFolders(tmp), 1);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_symlink(tmp / "svk-build-999999998-link"));
    fs::remove_all(tmp);
}

// The outputs are checked before anything is written: an output that is the
// script (by any spelling or link), or the explanation file that is the script
// or the lesson itself, is refused.
TEST(LessonBuildOutputs, NoOutputIsAnInputOrTheOtherOutput) {
    namespace fs = std::filesystem;
    using svk::build::checkOutputs;
    using svk::build::explanationPathFor;
    const fs::path dir = fs::temp_directory_path() / ("svk-outs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string script = (dir / "lesson.txt").string();
    std::ofstream(script) << "title: T\n";
    fs::create_symlink(script, dir / "alias.svk");
    const std::string x = (dir / "x.script").string();
    std::ofstream(x) << "title: T\n";
    struct Case {
        std::string script, out;
        bool refused;
    } cases[] = {
        {script, (dir / "lesson.svk").string(), true},        // its .txt is the script
        {x, x, true},                                         // the lesson is the script
        {x, (dir / "." / "x.script").string(), true},         // another spelling
        {x, (dir / "lesson.txt").string(), true},             // lesson and .txt are one file
        {script, (dir / "alias.svk").string(), true},         // a link to the script
        {x, (dir / "new" / ".." / "fine.svk").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string clash = checkOutputs({c.script}, {c.out, explanationPathFor(c.out)});
        EXPECT_EQ(!clash.empty(), c.refused) << clash;
    }
    EXPECT_EQ(explanationPathFor("/a/b.svk"), "/a/b.txt");
    fs::remove_all(dir);
}

#ifdef SVK_BUILD_PATH
// The tool itself: refusals come before anything is read or written, so the
// script is intact and no synthesizer is needed.
TEST(LessonBuildOutputs, TheToolRefusesBeforeWriting) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("svk-tool-outs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string script = (dir / "lesson.txt").string();
    std::ofstream(script) << "title: T\nsentence: Hello.\n";
    const auto run = [](const std::string& args) {
        const int rc = std::system((std::string(SVK_BUILD_PATH) + " " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    EXPECT_EQ(run(script + " -o " + (dir / "lesson.svk").string()), 2);
    EXPECT_EQ(run(script + " -o " + script), 2);
    EXPECT_EQ(run(script + " -o " + (dir / "o.svk").string() + " --rate 22050.5"), 2);
    EXPECT_FALSE(fs::exists(dir / "lesson.svk"));
    EXPECT_FALSE(fs::exists(dir / "o.svk"));
    std::ifstream in(script);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "title: T\nsentence: Hello.\n");
    // A FIFO as the script is refused at once.
    const std::string fifo = (dir / "f.script").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int rc = std::system(("timeout 20 " + std::string(SVK_BUILD_PATH) + " " + fifo + " -o " +
                                (dir / "f.svk").string() + " >/dev/null 2>&1 </dev/null")
                                   .c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1) << "124 means it hung";
    fs::remove_all(dir);
}
#endif
