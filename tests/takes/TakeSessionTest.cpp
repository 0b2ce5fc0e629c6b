// The take session over a small lesson, a fake input and a player whose
// sounds end when the test says: silent turns are recorded while recording is
// on (and only those), the panel's record button records its next play,
// the take is cut to the turn and saved for the lesson and element, a
// refused input is told once and the drill goes on, a cut-short turn hands
// nothing over, and the comparison plays model and take in their ears.
#include "takes/TakeSession.h"
#include "FakeInputDevice.h"
#include "LessonFixtures.h"
#include "runner/LessonRunner.h"
#include "runner/ManualPlayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>

using namespace std::chrono_literals;
using svk::InputResult;
using svk::SteadyTime;
using svk::takes::CompareInput;
using svk::takes::ElementKind;
using svk::takes::TakeNotice;

namespace {

const std::string kHash = "fedcba9876543210fedcba9876543210";

class TakeSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        lesson = svk::test::readBytes(svk::test::lessonBytes(svk::test::smallModel()));
        model().setSource(lesson.format, lesson.recording.data(), lesson.recording.size());
        model().LsnCur = svk::test::lessonOf(kTypeSentence, 0);
        char tmpl[] = "/tmp/svk-session-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        folder = tmpl;
        store = std::make_unique<svk::takes::TakeStore>(folder + "/takes");
        auto d = std::make_unique<svk::test::FakeInputDevice>();
        input = d.get();
        recorder = std::make_unique<svk::TakeRecorder>(std::move(d), ui.poster());
        session = std::make_unique<svk::takes::TakeSession>(
            svk::takes::TakeSession::Ports{model(),
                                           player,
                                           *recorder,
                                           *store,
                                           [this](SteadyTime& t) {
                                               t = heard;
                                               return true;
                                           },
                                           [] { return kHash; },
                                           [] { return int64_t(1234); },
                                           {}}); // saved in this thread
        session->tell = [this](TakeNotice n, const std::string& detail) {
            notices.push_back(n);
            details.push_back(detail);
        };
        session->takeReady = [this](const CompareInput& in) { ready.push_back(in); };
    }
    // The session as the player makes it: takes are encoded and written on
    // the store's worker, their results handed back through `saves`, which
    // the test drains as the UI thread would.
    void saveOnWorker() {
        session = std::make_unique<svk::takes::TakeSession>(svk::takes::TakeSession::Ports{
            model(), player, *recorder, *store,
            [this](SteadyTime& t) {
                t = heard;
                return true;
            },
            [] { return kHash; }, [this] { return ++clockMs; }, saves.poster()});
        session->tell = [this](TakeNotice n, const std::string& detail) {
            notices.push_back(n);
            details.push_back(detail);
        };
        session->takeReady = [this](const CompareInput& in) { ready.push_back(in); };
    }
    void TearDown() override {
        session.reset();
        std::filesystem::remove_all(folder);
    }
    TDorBase& model() { return lesson.model; }
    unsigned rate() { return lesson.format.nSamplesPerSec; }
    // A silent turn of `samples` is asked for; the input captures from the
    // request on; the turn is heard from `heard` and ends.
    void runTurn(int32_t flags, size_t samples) {
        session->requestStarting(flags, uint32_t(samples * lesson.format.nBlockAlign));
        std::vector<int16_t> run(rate() / 10);
        for (int i = 0; i < 20 && input->isOpen(); ++i) { // 2 s captured from t0
            for (size_t k = 0; k < run.size(); ++k)
                run[k] = int16_t(i * int(run.size()) + int(k));
            input->feed(run, t0 + std::chrono::milliseconds(100 * i));
            if (i == 10) session->requestEnded(flags); // after 1 s of turn
            ui.runPending();
        }
    }

    svk::ReadLessonResult lesson;
    std::string folder;
    std::unique_ptr<svk::takes::TakeStore> store;
    svk::UiQueue ui;
    svk::UiQueue saves;
    int64_t clockMs = 1000;
    svk::ManualPlayer player;
    svk::test::FakeInputDevice* input = nullptr;
    std::unique_ptr<svk::TakeRecorder> recorder;
    std::unique_ptr<svk::takes::TakeSession> session;
    const SteadyTime t0 = SteadyTime(50s);
    SteadyTime heard = t0 + 250ms;
    std::vector<TakeNotice> notices;
    std::vector<std::string> details;
    std::vector<CompareInput> ready;
};

} // namespace

TEST_F(TakeSessionTest, ASilentTurnIsRecordedCutToTheTurnAndSaved) {
    session->setSettings({true, "usb-mic", 5, 200, 0});
    const size_t turn = rate() / 2;
    runTurn(svk::kFlagAnswerSilent | svk::kFlagAnswered, turn);
    ASSERT_EQ(1u, ready.size());
    EXPECT_EQ("usb-mic", input->lastSource);
    const CompareInput& in = ready[0];
    EXPECT_EQ(int(rate()), in.rate);
    ASSERT_EQ(turn, in.take.size());
    // Heard 250 ms after the input's first sample: the take starts there.
    EXPECT_EQ(int16_t(rate() / 4), in.take[0]);
    EXPECT_EQ(int16_t(rate() / 4 + turn - 1), in.take.back());
    EXPECT_FALSE(in.model.empty()) << "no model to compare with";
    ASSERT_EQ(6u, in.words.size()); // sentence 0: words 0 to 5
    EXPECT_EQ("w0", in.words[0].text);
    EXPECT_DOUBLE_EQ(0.5, in.words[1].start - in.words[0].start);
    EXPECT_EQ(ElementKind::Sentence, in.element);
    EXPECT_EQ(0, in.elementNo);
    const auto saved = store->takesOf({kHash, kTypeSentence, 0});
    ASSERT_EQ(1u, saved.size());
    std::vector<int16_t> back;
    unsigned r = 0;
    ASSERT_TRUE(store->load(saved[0].path, back, r).ok());
    EXPECT_EQ(in.take, back);
    EXPECT_TRUE(notices.empty());
}

TEST_F(TakeSessionTest, OnlySilentTurnsAreRecordedAndOnlyWhileRecordingIsOn) {
    struct Case {
        const char* what;
        bool enabled;
        int32_t flags;
        bool opens;   // the input runs
        bool records; // this request is a take
    };
    const Case cases[] = {
        {"off by default", false, svk::kFlagQuestionSilent, false, false},
        {"a chain without a silent turn", true, svk::kFlagQuestionNormal | svk::kFlagAnswerNormal,
         false, false},
        {"question spoken by the voice, silence to follow", true,
         svk::kFlagQuestionNormal | svk::kFlagQuestionSilent, true, false},
        {"overlapped answer, silence to follow", true,
         svk::kFlagAnswerOverlap | svk::kFlagAnswerSilent, true, false},
        {"silent question", true, svk::kFlagQuestionSilent | svk::kFlagAnswerNormal, true, true},
        {"silent answer", true, svk::kFlagAnswerSilent | svk::kFlagAnswered, true, true},
        {"the panel's play, not armed", true, svk::kFlagPanelPlay, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session->setSettings({c.enabled, "", 5, 200, 0});
        session->requestStarting(c.flags, 4000);
        EXPECT_EQ(c.opens, input->isOpen());
        EXPECT_EQ(c.records, session->recording());
        session->lessonChanged();
        EXPECT_FALSE(input->isOpen());
    }
}

TEST_F(TakeSessionTest, TheInputOpensAheadOfTheSilentTurnAndIsLeftWhenTheChainIs) {
    session->setSettings({true, "", 5, 200, 0});
    // The question is heard; the silent answer follows in the chain.
    session->requestStarting(svk::kFlagQuestionNormal | svk::kFlagAnswerSilent, 4000);
    EXPECT_TRUE(input->isOpen());
    EXPECT_FALSE(session->recording());
    session->requestEnded(svk::kFlagQuestionNormal | svk::kFlagAnswerSilent);
    session->requestStarting(svk::kFlagAnswerSilent, 4000);
    EXPECT_TRUE(session->recording());
    EXPECT_EQ(1, input->opens) << "opened again at the turn itself";
    // Another time the learner presses on before the silent turn.
    session->requestEnded(svk::kFlagAnswerSilent);
    session->lessonChanged();
    session->requestStarting(svk::kFlagQuestionNormal | svk::kFlagAnswerSilent, 4000);
    EXPECT_TRUE(input->isOpen());
    session->requestStarting(svk::kFlagQuestionOverlap | svk::kFlagAnswerNormal, 4000);
    ui.runPending(); // the input closes once the UI thread is back in its loop
    EXPECT_FALSE(input->isOpen()) << "the input stays open with no silent turn to come";
}

TEST_F(TakeSessionTest, ThePanelsRecordButtonRecordsItsNextPlayEvenWithRecordingOff) {
    session->setSettings({false, "", 5, 200, 0});
    model().selWPStp = kTypeWord;
    session->armPanelTake();
    runTurn(svk::kFlagPanelPlay, rate() / 4);
    ASSERT_EQ(1u, ready.size());
    EXPECT_FALSE(session->panelArmed());
    EXPECT_EQ(ElementKind::Word, ready[0].element);
    // Only that one play.
    const int opens = input->opens;
    session->requestStarting(svk::kFlagPanelPlay, 4000);
    EXPECT_EQ(opens, input->opens);
}

TEST_F(TakeSessionTest, ARefusedInputIsToldOnceAndTheDrillGoesOnWithoutRecording) {
    session->setSettings({true, "gone", 5, 200, 0});
    input->openResult = InputResult::NoDevice;
    input->error = "No such entity";
    for (int i = 0; i < 3; ++i)
        session->requestStarting(svk::kFlagAnswerSilent, 4000);
    EXPECT_EQ(std::vector<TakeNotice>{TakeNotice::InputUnavailable}, notices);
    EXPECT_EQ("input \"gone\": no such input: No such entity", details[0]);
    EXPECT_EQ(1, input->opens) << "asked the missing input again at every turn";
    EXPECT_FALSE(session->recording());
    // The learner picks another input: it is tried again.
    input->openResult = InputResult::Ok;
    session->setSettings({true, "", 5, 200, 0});
    session->requestStarting(svk::kFlagAnswerSilent, 4000);
    EXPECT_TRUE(session->recording());
}

TEST_F(TakeSessionTest, ATurnCutShortHandsNothingOver) {
    session->setSettings({true, "", 5, 200, 0});
    session->requestStarting(svk::kFlagAnswerSilent, 4000);
    ASSERT_TRUE(input->isOpen());
    session->requestStarting(svk::kFlagQuestionNormal, 4000); // the learner pressed on
    ui.runPending(); // the input closes once the UI thread is back in its loop
    EXPECT_FALSE(input->isOpen());
    session->requestEnded(svk::kFlagAnswerSilent);
    ui.runPending();
    EXPECT_TRUE(ready.empty());
}

TEST_F(TakeSessionTest, AFailedSaveIsToldAndTheTakeIsStillOffered) {
    // The takes folder cannot be made: a file stands in its way.
    FILE* f = std::fopen((folder + "/takes").c_str(), "w");
    std::fclose(f);
    session->setSettings({true, "", 5, 200, 0});
    runTurn(svk::kFlagAnswerSilent, rate() / 4);
    EXPECT_EQ(std::vector<TakeNotice>{TakeNotice::SaveFailed}, notices);
    EXPECT_EQ(1u, ready.size());
    EXPECT_TRUE(session->hasTake());
}

TEST_F(TakeSessionTest, OnTheWorkerTakesAreSavedInOrderAndOfferedWhenTheirSaveReturns) {
    saveOnWorker();
    session->setSettings({true, "", 5, 200, 0});
    runTurn(svk::kFlagAnswerSilent, rate() / 4);
    EXPECT_TRUE(session->hasTake()) << "the take cannot be heard while it is written";
    EXPECT_TRUE(ready.empty()) << "the take was saved in the UI thread";
    model().LsnCur = svk::test::lessonOf(kTypeSentence, 1);
    runTurn(svk::kFlagAnswerSilent, rate() / 4);
    store->waitForPrune();
    const auto all = store->allTakes();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(store->takesOf({kHash, kTypeSentence, 0}).at(0).path, all[0].path);
    EXPECT_EQ(store->takesOf({kHash, kTypeSentence, 1}).at(0).path, all[1].path);
    EXPECT_EQ(2, saves.runPending());
    // The first take's result finds a newer take: only the newer one is offered.
    ASSERT_EQ(1u, ready.size());
    EXPECT_EQ(1, ready[0].elementNo);
    EXPECT_EQ(all[1].timeMs, ready[0].recordedAtMs);
    EXPECT_TRUE(notices.empty());
}

TEST_F(TakeSessionTest, OnTheWorkerAFailedSaveIsToldOnTheUiThreadEvenAfterTheLessonChanged) {
    FILE* f = std::fopen((folder + "/takes").c_str(), "w"); // no folder can be made
    std::fclose(f);
    saveOnWorker();
    session->setSettings({true, "", 5, 200, 0});
    runTurn(svk::kFlagAnswerSilent, rate() / 4);
    session->lessonChanged();
    store->waitForPrune();
    EXPECT_TRUE(notices.empty()) << "told from the worker's thread";
    saves.runPending();
    EXPECT_EQ(std::vector<TakeNotice>{TakeNotice::SaveFailed}, notices);
    EXPECT_TRUE(ready.empty()) << "a take of the lesson left behind was offered";
}

TEST_F(TakeSessionTest, ASaveReturningAfterTheSessionIsGoneIsDropped) {
    saveOnWorker();
    session->setSettings({true, "", 5, 200, 0});
    runTurn(svk::kFlagAnswerSilent, rate() / 4);
    session.reset();
    store->waitForPrune();
    EXPECT_EQ(1, saves.runPending());
    EXPECT_TRUE(ready.empty());
    EXPECT_EQ(1u, store->allTakes().size());
}

TEST_F(TakeSessionTest, TheComparisonPlaysTheModelLeftAndTheTakeRight) {
    session->play(svk::takes::CompareMode::ModelLeftTakeRight);
    EXPECT_EQ(std::vector<TakeNotice>{TakeNotice::NoTakeYet}, notices);
    EXPECT_TRUE(player.requests.empty());

    session->setSettings({true, "", 5, 200, 0});
    runTurn(svk::kFlagAnswerSilent, rate() / 4);
    ASSERT_EQ(1u, ready.size());
    const CompareInput& in = ready[0];
    session->play(svk::takes::CompareMode::ModelLeftTakeRight);
    ASSERT_EQ(1u, player.requests.size());
    EXPECT_EQ(svk::kFlagPanelPlay, player.requests[0].flags);
    EXPECT_EQ(std::max(in.model.size(), in.take.size()) * 4, player.requests[0].bytes);
    session->play(svk::takes::CompareMode::ModelThenTake);
    EXPECT_EQ((in.model.size() + rate() / 2 + in.take.size()) * 4, player.requests[1].bytes);
}

TEST_F(TakeSessionTest, AFullDiskIsToldAsSuchAndTheEarlierTakesStay) {
    session->setSettings({true, "", 5, 200, 0});
    runTurn(svk::kFlagAnswerSilent, rate() / 4);
    ASSERT_EQ(1u, store->allTakes().size());
    // Past the file size limit a write fails with EFBIG, as on a full disk.
    struct rlimit old {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64; // below any FLAC file's header
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    runTurn(svk::kFlagAnswerSilent, rate());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(std::vector<TakeNotice>{TakeNotice::SaveFailedDiskFull}, notices);
    EXPECT_EQ(1u, store->allTakes().size()) << "the earlier take was lost";
    EXPECT_EQ(2u, ready.size()) << "the new take is not offered for listening";
}

TEST_F(TakeSessionTest, TurnsBackToBackAreTwoTakesOfTheirOwnElementsFromOneInput) {
    session->setSettings({true, "", 5, 200, 0});
    const size_t a = rate() / 4, b = rate() / 2;
    std::vector<int16_t> run(rate() / 10);
    const auto feedFrom = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            for (size_t k = 0; k < run.size(); ++k)
                run[k] = int16_t(i * int(run.size()) + int(k));
            input->feed(run, t0 + std::chrono::milliseconds(100 * i));
        }
    };
    // The silent question, then at once the silent answer (of another element here).
    session->requestStarting(svk::kFlagQuestionSilent | svk::kFlagAnswerSilent,
                             uint32_t(a * lesson.format.nBlockAlign));
    feedFrom(0, 4);
    heard = t0 + 100ms;
    session->requestEnded(svk::kFlagQuestionSilent | svk::kFlagAnswerSilent);
    model().LsnCur = svk::test::lessonOf(kTypeSentence, 1);
    session->requestStarting(svk::kFlagAnswerSilent, uint32_t(b * lesson.format.nBlockAlign));
    EXPECT_EQ(1, input->opens) << "the input was closed and opened between the turns";
    feedFrom(4, 4);
    ui.runPending();
    ASSERT_EQ(1u, ready.size()) << "the first take waits for the second";
    heard = t0 + 350ms;
    session->requestEnded(svk::kFlagAnswerSilent);
    feedFrom(8, 3);
    ui.runPending();
    ASSERT_EQ(2u, ready.size());
    EXPECT_EQ(ElementKind::Sentence, ready[0].element);
    EXPECT_EQ(0, ready[0].elementNo);
    EXPECT_EQ(ElementKind::Sentence, ready[1].element);
    EXPECT_EQ(1, ready[1].elementNo);
    EXPECT_EQ(int16_t(rate() / 10), ready[0].take[0]);
    EXPECT_EQ(int16_t(rate() * 35 / 100), ready[1].take[0]);
    EXPECT_EQ(b, ready[1].take.size());
    ui.runPending(); // the input closes once the UI thread is back in its loop
    EXPECT_FALSE(input->isOpen());
    EXPECT_EQ(1u, store->takesOf({kHash, kTypeSentence, 0}).size());
    EXPECT_EQ(1u, store->takesOf({kHash, kTypeSentence, 1}).size());
}

// A shadower lags the model: the take runs on past the turn by the tail,
// and further while the learner still speaks, up to 1.5 s more.
TEST_F(TakeSessionTest, ATakeRunsPastTheTurnByTheTailAndOnWhileTheLearnerSpeaks) {
    const struct {
        const char* what;
        int32_t tailMs;     // the learner's setting
        double speaksUntil; // seconds after the input's first sample
        double takeSeconds; // the take's length from the turn's start
    } cases[] = {
        {"silent after the turn", 1500, 0.75, 0.5 + 1.5},
        {"speaking 0.75 s past the tail", 1500, 3.0, 2.75 + 0.3},
        {"speaking on and on", 1500, 4.2, 0.5 + 1.5 + 1.5},
        {"a longer tail, silent after the turn", 3000, 0.75, 0.5 + 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ready.clear();
        session->setSettings({true, "", 5, 200, c.tailMs});
        const size_t turn = rate() / 2;
        session->requestStarting(svk::kFlagAnswerSilent,
                                 uint32_t(turn * lesson.format.nBlockAlign));
        std::vector<int16_t> run(rate() / 10);
        for (int i = 0; i < 70 && input->isOpen(); ++i) { // up to 7 s from t0
            for (size_t k = 0; k < run.size(); ++k)
                run[k] =
                    i < int(std::lround(c.speaksUntil * 10)) ? int16_t(((k % 40) - 20) * 800) : 0;
            input->feed(run, t0 + std::chrono::milliseconds(100 * i));
            if (i == 8) session->requestEnded(svk::kFlagAnswerSilent);
            ui.runPending();
        }
        ui.runPending();
        ASSERT_EQ(1u, ready.size());
        EXPECT_NEAR(double(ready[0].take.size()) / rate(), c.takeSeconds, 0.03);
        ui.runPending();
    }
}
