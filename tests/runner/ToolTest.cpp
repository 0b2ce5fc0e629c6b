// svk-tool drill end to end: a lesson file written with the lesson writer,
// the tool run on it, its printed states and sounds read back.
#include "model/Cp932.h"
#include "model/LessonModel.h"
#include "writer/LessonWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every lesson of the tests starts from these fixed values for tm, fg, ov, Qov and Aen; callers
// change single fields afterwards.
TLesson lessonOf(int32_t tp, int32_t no) {
    TLesson l;
    l.tp = tp;
    l.no = no;
    l.tm = 1;
    l.fg = true;
    l.ov = 50.0;
    l.Qov = true;
    l.Aen = true;
    return l;
}

// Two sentences of two words each; cluster "Drill" with a guided lesson and a
// plain one, cluster "Yes No" with a run of two Yes/No lessons.
TDorBase drillModel() {
    TDorBase m;
    m.DorTitle = "Tool Lesson";
    // One ECh entry spans EPr index 0 to 0, and that EPr entry spans ESn indices 0 to 1, the two
    // sentences pushed below.
    m.ECh().resize(1);
    m.ECh()[0].PrL() = 0;
    m.ECh()[0].PrH() = 0;
    m.EPr().resize(1);
    m.EPr()[0].SnL() = 0;
    m.EPr()[0].SnH() = 1;
    // Sentence s points to ECl entry s, which points to EPh entry s, which points to ECo entry s;
    // ECo entry s spans words 2s and 2s+1, so entry 0 covers w0 and w1 and entry 1 covers w2 and
    // w3.
    for (int s = 0; s < 2; ++s) {
        Element sn;
        sn.ClL() = sn.ClH() = s;
        sn.Eng = s == 0 ? "Good morning." : "See you.";
        sn.Jpn = svk::utf8ToCp932(s == 0 ? "おはよう。" : "またね。");
        m.ESn().push_back(sn);
        Element cl;
        cl.PhL() = cl.PhH() = s;
        m.ECl().push_back(cl);
        Element ph;
        ph.CoL() = ph.CoH() = s;
        m.EPh().push_back(ph);
        Element co;
        co.WdL() = 2 * s;
        co.WdH() = 2 * s + 1;
        m.ECo().push_back(co);
    }
    // Words start every 0.5 s and last 0.4 s: w0 runs from 0.0 to 0.4 s and w3 from 1.5 to 1.9 s.
    for (int w = 0; w < 4; ++w) {
        Element wd;
        wd.St = 0.5 * w;
        wd.Ed = wd.St + 0.4;
        wd.Eng = "w" + std::to_string(w);
        m.EWd().push_back(wd);
    }
    TLesson guided = lessonOf(kTypeSentence, 0);
    guided.lsEx = true;
    guided.lsNo = 0;
    guided.lsPs = 0.2;
    guided.lsCmE = "Listen";
    guided.lsCmJ = svk::utf8ToCp932("聞いて");
    TLesson yes1 = lessonOf(kTypeSentence, 0);
    yes1.Qyn = true;
    yes1.Aen = false;
    // yes2 copies yes1 and then moves to sentence 1, with the jump values and the "Ok"/"Again"
    // captions that YesNoRunWithAgainHigh expects to see.
    TLesson yes2 = yes1;
    yes2.no = 1;
    yes2.YnYgo = 1;
    yes2.YnNbk = -1;
    yes2.YnYstr = "Ok";
    yes2.YnNstr = "Again";
    std::vector<std::vector<TLesson>> clusters = {{guided, lessonOf(kTypeSentence, 1)},
                                                  {yes1, yes2, lessonOf(kTypeWord, 3)}};
    const char* titles[] = {"Drill", "Yes No"};
    // st is the index of a cluster's first lesson and ed1 is one past its last: "Drill" gets st 0
    // and ed1 2, and "Yes No" gets st 2 and ed1 5.
    for (size_t c = 0; c < clusters.size(); ++c) {
        TLessonClstInfo info;
        info.st = static_cast<int32_t>(m.LsnClst.size());
        m.LsnClst.insert(m.LsnClst.end(), clusters[c].begin(), clusters[c].end());
        info.ed1 = static_cast<int32_t>(m.LsnClst.size());
        info.Title = titles[c];
        m.LsnClstInfoX.push_back(info);
    }
    // Set by hand to match the two entries pushed into LsnClstInfoX.
    m.LsnClstCt = 2;
    return m;
}

class DrillTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The file name carries the process id, so two test runs at the same time write different
        // files; all tests in the suite share this one file.
        path_ = (std::filesystem::temp_directory_path() /
                 ("svk-drill-" + std::to_string(::getpid()) + ".svk"))
                    .string();
        TDorBase m = drillModel();
        // The main audio is three seconds of the format's byte rate, every byte set to 1; the word
        // timings in drillModel (last word ends at 1.9 s) all fall inside it.
        tWAVEFORMATEX fmt = svk::pcm16Format(8000);
        std::vector<char> samples(static_cast<size_t>(fmt.nAvgBytesPerSec) * 3, 1);
        svk::AnnouncementAudio anc;
        anc.format = fmt;
        // One second of announcement audio filled with byte 2, with a single span from 0 to 0.5 s.
        std::vector<char> ancSamples(fmt.nAvgBytesPerSec, 2);
        anc.samples = ancSamples;
        anc.spans = {{0.0, 0.5}};
        svk::LessonFileContent content;
        // The content holds pointers to m and anc, which live only until this function returns, so
        // writeLessonFile has to run before the end of this scope.
        content.model = &m;
        content.format = fmt;
        content.samples = samples;
        content.announcement = &anc;
        svk::writeLessonFile(path_, content);
    }
    // Runs once after every test of the suite, so the shared file is removed only when no test
    // needs it any more.
    static void TearDownTestSuite() { std::filesystem::remove(path_); }

    // Runs the tool; returns its output and sets `status` to its exit code.
    static std::string run(const std::string& args, int* status = nullptr) {
        // The 2>&1 merges the tool's error stream into the captured text, which
        // BadArgumentsAndFiles relies on to find "usage" and the unknown-press messages.
        std::string cmd = std::string(SVK_TOOL_PATH) + " drill " + args + " 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
        std::string out;
        std::array<char, 4096> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
            out.append(buf.data(), n);
        // The pipe is released before pclose so the deleter does not close it a second time; the
        // return value of this call is the only place the exit status is available.
        int rc = pclose(pipe.release());
        // A tool ended by a signal rather than by exit reports -1, which matches none of the
        // expected codes.
        if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return out;
    }
    static std::string path_;
};
// Out-of-class definition the static member needs; it stays empty until SetUpTestSuite fills it.
std::string DrillTool::path_;

// Plain substring test; an empty text is always found, since find of "" returns 0.
bool has(const std::string& out, const std::string& text) {
    return out.find(text) != std::string::npos;
}

TEST_F(DrillTool, DefaultsWalkThroughTheGuidedLesson) {
    int status = -1;
    // Presses are one comma-separated list, applied in order: Start, then OK after the question,
    // then NOT.
    std::string out = run(path_ + " --press OK,OK,NOT", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, "caption \"Tool Lesson - Drill\"  cluster 1/2")) << out;
    EXPECT_TRUE(has(out, "ok \"Start\" [green]")) << out;
    // The first press: guide with its pause, then the overlapped question.
    EXPECT_TRUE(has(out, "play flags 7  byProcFunc 0")) << out;
    EXPECT_TRUE(has(out, "part type 40  no 0  overlap off")) << out;
    // Expects "done 7" directly followed by the next play, so the end of the guide starts the
    // question with no press in between.
    EXPECT_TRUE(has(out, "done 7\n  play flags 6  byProcFunc 1")) << out;
    EXPECT_TRUE(has(out, "part type 6  no 0  overlap on 50.0  mute 0  repeats 1")) << out;
    EXPECT_TRUE(has(out, "guide \"Listen\"")) << out;
    // The answer, then Not asks the question again.
    EXPECT_TRUE(has(out, "answer [white] \"Good morning.\\r\\n\"")) << out;
    EXPECT_TRUE(has(out, "ok \"OK\" [green]  not \"Not\" [green]")) << out;
    EXPECT_TRUE(has(out, "press NOT\n  play flags 4  byProcFunc 0")) << out;
}

TEST_F(DrillTool, SettingsAndJapaneseGuide) {
    std::string out = run(path_ + " --set GuideStringJpn=1 --set QandA=0 --press OK");
    EXPECT_TRUE(has(out, "guide \"聞いて\"")) << out;
    EXPECT_TRUE(has(out, "ok \"OK\"")) << out;
    EXPECT_TRUE(has(out, "play flags 263")) << out; // guide, pause, question, answered
}

TEST_F(DrillTool, RandomQuizPerSentence) {
    // OverlapMin and OverlapMax are equal, so the random overlap can only be 30; seed 7 makes the
    // random choice of sentence repeatable.
    std::string out = run(path_ + " --set RandomLesson=1 --set RandomInAll=0 --set "
                                  "RandomInSentence=1 --set OverlapMin=30 --set OverlapMax=30 "
                                  "--seed 7 --press SECTION_NEXT");
    EXPECT_TRUE(has(out, "position \"2 / 2\"")) << out;
    EXPECT_TRUE(has(out, "guide \"Quiz(Random)\"")) << out;
    EXPECT_TRUE(has(out, "part type 6  no 1  overlap on 30.0")) << out;
}

TEST_F(DrillTool, YesNoRunWithAgainHigh) {
    // The cluster number is 1-based, as the caption "cluster 2/2" shows; BACK comes before the
    // raised-level again press.
    std::string out = run(path_ + " --cluster 2 --press BACK,AGAIN_H");
    EXPECT_TRUE(has(out, "caption \"Tool Lesson - Yes No\"  cluster 2/2")) << out;
    EXPECT_TRUE(has(out, "ok \"Ok\" [grey]  not \"Again\" [grey]  again \"Again(L)\" \"Again(H)\""))
        << out;
    EXPECT_TRUE(has(out, "play flags 2048")) << out;
    EXPECT_TRUE(has(out, "done 2048\n  play flags 256")) << out;
    EXPECT_TRUE(has(out, "part type 6  no 1  overlap on 75.0")) << out; // raised halfway to 100
}

// The last lesson of a cluster ends in its summary, the next cluster offered;
// the counter counts blocks before, during and after the run.
TEST_F(DrillTool, SummaryAtTheEndOfTheCluster) {
    // With QandA and NotAndAgain off, OK, OK, NOT judges both lessons of "Drill" once each, giving
    // ok 1 and not 1.
    std::string out = run(path_ + " --set QandA=0 --set NotAndAgain=0 --press OK,OK,NOT");
    EXPECT_TRUE(has(out, "summary cluster 1/2 \"Drill\"  judged 2  ok 1  not 1  next offered"))
        << out;
    EXPECT_FALSE(has(out, "position \"1 / ")) << out;
}

// --lesson starts as a restored session does: OK "Continue" resumes at that
// lesson, Not "Load" offers another file and plays nothing.
TEST_F(DrillTool, LessonStartsAsARestoredSession) {
    int status = -1;
    std::string out = run(path_ + " --lesson 1 --press NOT,OK", &status);
    ASSERT_EQ(status, 0) << out;
    // The same state line is expected after start and after NOT, so NOT here leaves the lesson at
    // 1 of 2.
    EXPECT_TRUE(has(out, "start\n  state 7  lesson 1/2")) << out;
    EXPECT_TRUE(has(out, "ok \"Continue\" [green]  not \"Load\" [green]")) << out;
    EXPECT_TRUE(has(out, "press NOT\n  state 7  lesson 1/2")) << out;
    EXPECT_TRUE(has(out, "press OK\n  play flags")) << out;
    EXPECT_TRUE(has(out, "part type 6  no 1")) << out; // lesson 1's sentence
}

// Lessons of earlier builders carry the English copied into the Japanese
// text: a Japanese answer shows that text as it always did, with no note.
TEST_F(DrillTool, EnglishCopiedIntoTheJapaneseShowsAsBefore) {
    // Every sentence's Japanese is overwritten with its English text, and Ajp is set on the first
    // lesson only.
    TDorBase m = drillModel();
    for (auto& sn : m.ESn())
        sn.Jpn = sn.Eng;
    m.LsnClst[0].Ajp = true;
    // A separate file keeps the shared path_ unchanged for the other tests; no announcement is
    // attached to this content.
    const std::string old = path_ + ".old.svk";
    tWAVEFORMATEX fmt = svk::pcm16Format(8000);
    std::vector<char> samples(static_cast<size_t>(fmt.nAvgBytesPerSec) * 3, 1);
    svk::LessonFileContent content;
    content.model = &m;
    content.format = fmt;
    content.samples = samples;
    svk::writeLessonFile(old, content);
    int status = -1;
    const std::string out = run(old + " --press OK,OK", &status);
    // The file is removed before the assertions, so a failing ASSERT_EQ cannot leave it behind.
    std::filesystem::remove(old);
    ASSERT_EQ(status, 0) << out;
    // The answer holds the English line and then the copied Japanese line, each ending in \r\n,
    // with no note added.
    EXPECT_TRUE(has(out, "answer [white] \"Good morning.\\r\\nGood morning.\\r\\n\"")) << out;
}

TEST_F(DrillTool, BadArgumentsAndFiles) {
    // Each case gives the arguments, the exit code expected and a text the output must contain; an
    // empty text accepts any output.
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {path_ + " --press JUMP", 2, "unknown press 'JUMP'"},
        {path_ + " --set NoSuch=1 --press OK", 2, "unknown setting"},
        {path_, 2, "usage"},
        {"/nonexistent/lesson.svk --press OK", 1, ""},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string out = run(c.args, &status);
        EXPECT_EQ(status, c.status) << c.args << "\n" << out;
        EXPECT_TRUE(has(out, c.says)) << out;
    }
}

} // namespace
