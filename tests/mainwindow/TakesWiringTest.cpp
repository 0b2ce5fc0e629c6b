// The takes in the player as the program builds it, offscreen, with a fake
// recording input (and once with the sound server's input against a private
// PulseAudio that has no such input): turned on from the menu, a silent
// answer is recorded, saved and handed to the comparison view, and heard
// beside the model from the menu's keys; the panel's record button records
// its element; an input that cannot be opened gives one Japanese message and
// the drill goes on.
#include "app/TakesWiring.h"
#include "FakeInputDevice.h"
#include "LessonFixtures.h"
#include "PulseRig.h"
#include "app/HistoryWiring.h"
#include "app/PlayerApp.h"
#include "audio/PulseInputDevice.h"
#include "audio/StandInDevice.h"
#include "mainwindow/ElementTitleText.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PlayerCore.h"
#include "mainwindow/TakeNoticeText.h"
#include "runner/LessonRunner.h"
#include "runner/ManualPlayer.h"
#include "settings/SettingsDialog.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

struct TakesApp {
    static svk::AppOptions options(const QString& folder) {
        svk::AppOptions o;
        o.audio = "null";
        o.newsHost = o.homeHost = QStringLiteral("127.0.0.1:9");
        o.storePath = folder + QStringLiteral("/store.json");
        return o;
    }
    static svk::PlayerApp::Seams seams(svk::ManualPlayer& player,
                                       std::unique_ptr<svk::InputDevice> input) {
        svk::PlayerApp::Seams s;
        s.device = std::make_unique<svk::StandInDevice>();
        s.player = &player;
        s.randomSeed = 1;
        s.input = std::move(input);
        return s;
    }
    // folder: where the settings, the history and the takes live (a run
    // before this one may have left them); by default a fresh one.
    explicit TakesApp(std::unique_ptr<svk::InputDevice> input, const QString& folder = {})
        : base(folder.isEmpty() ? dir.path() : folder),
          app(options(base), seams(player, std::move(input))) {
        app.window().onFirstPaint = {};
        app.window().ensureElementPanel(); // its record button, as once unfolded
        // As the program's completion does: the take ends, then the drill goes on.
        player.onDone = [this](int32_t flags) {
            app.takes().requestEnded(flags);
            app.runner().lsnSoundDone(flags);
        };
        app.takes().tell = [this](const QString& m) { messages << m; };
        app.setCompareView([this](svk::takes::CompareInput in) { shown.push_back(std::move(in)); });
    }
    // A lesson: sentence 0 heard normally as the question, then a silent answer.
    void loadLesson() {
        TDorBase m = svk::test::smallModel();
        m.LsnClst.clear();
        m.LsnClstInfoX.clear();
        TLesson l = svk::test::lessonOf(kTypeSentence, 0);
        l.Qov = false;
        l.Qnm = true;
        l.Anm = false;
        l.Arp = true;
        svk::test::addCluster(m, "shadow", {l});
        const QString path = base + QStringLiteral("/shadow.svk");
        const auto bytes = svk::test::lessonBytes(m);
        std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), bytes.size());
        app.core().loadLessonFile(path);
        app.history().waitUntilReady();
    }
    // Presses OK and completes sounds until the silent answer is asked for.
    bool driveToSilentTurn() {
        for (int i = 0; i < 10; ++i) {
            if (!player.requests.empty() && player.playing() &&
                svk::playsSilentTurn(player.requests.back().flags))
                return true;
            if (player.playing())
                player.completeNext();
            else
                app.runner().btVPokClick();
        }
        return false;
    }
    QAction* action(const char* name) { return app.window().findChild<QAction*>(name); }
    // Runs what was posted, the takes' saves on their worker included.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            app.takes().store().waitForPrune();
            QApplication::processEvents();
        }
    }

    QTemporaryDir dir;
    QString base;
    svk::ManualPlayer player;
    svk::PlayerApp app;
    QStringList messages;
    std::vector<svk::takes::CompareInput> shown;
};

// Feeds the fake input `seconds` of a ramp (or of silence) captured from `from` on.
void feed(svk::test::FakeInputDevice& input, Clock::time_point from, double seconds, unsigned rate,
          bool silent = false) {
    const size_t chunk = rate / 50;
    for (size_t done = 0; done < size_t(seconds * rate); done += chunk) {
        std::vector<int16_t> run(chunk);
        for (size_t k = 0; k < chunk; ++k)
            run[k] = silent ? 0 : int16_t((done + k) % 30000 + 1);
        input.feed(run, from + std::chrono::microseconds(int64_t(done) * 1000000 / rate));
    }
}

TEST(TakesWiring, ASilentAnswerIsRecordedSavedShownAndHeardBesideTheModel) {
    auto fake = std::make_unique<svk::test::FakeInputDevice>();
    auto* input = fake.get();
    TakesApp t(std::move(fake));
    QAction* record = t.action("mnRecordTakes");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isChecked()) << "recording is on before the learner asked";
    EXPECT_FALSE(t.action("mnModelThenTake")->isEnabled());
    record->trigger();
    // The switch is the settings dialog's, and stored.
    EXPECT_TRUE(t.app.settingsDialog().cbRecordTakes->isChecked());
    auto& store = t.app.store();
    ASSERT_TRUE(store.openKey(false));
    EXPECT_TRUE(store.readBool("RecordTakes"));
    store.closeKey();

    t.loadLesson();
    ASSERT_TRUE(t.driveToSilentTurn());
    ASSERT_TRUE(input->isOpen()) << "the silent turn is not recorded";
    EXPECT_EQ(1, input->opens) << "opened for the question and again for the answer";
    const unsigned rate = 8000;
    const size_t turnSamples = t.player.requests.back().bytes / 4;
    feed(*input, Clock::now() - std::chrono::milliseconds(100), 1.0, rate);
    t.player.completeNext(); // the turn has been heard
    // A shadower lags: the take runs 1.5 s past the turn (the default), and
    // is captured 1.5 s further in case the learner speaks on; here the
    // learner fell silent at the turn's end.
    const size_t tail = rate * 3 / 2;
    const auto turnFrom = Clock::now() + std::chrono::milliseconds(900);
    feed(*input, turnFrom, double(turnSamples) / rate, rate);
    t.settle();
    EXPECT_TRUE(t.shown.empty()) << "the take was cut at the turn's end";
    feed(*input, turnFrom + std::chrono::microseconds(int64_t(turnSamples) * 1000000 / rate), 3.1,
         rate, true);
    t.settle();
    ASSERT_EQ(1u, t.shown.size()) << "the comparison was not offered";
    EXPECT_EQ(turnSamples + tail, t.shown[0].take.size());
    EXPECT_FALSE(t.shown[0].model.empty());
    EXPECT_EQ(svk::takes::ElementKind::Sentence, t.shown[0].element);
    EXPECT_EQ(0, t.shown[0].elementNo);
    EXPECT_TRUE(t.messages.isEmpty()) << t.messages.join('\n').toStdString();
    const auto saved =
        t.app.takes().store().takesOf({t.app.history().sink().lessonId(), kTypeSentence, 0});
    EXPECT_EQ(1u, saved.size()) << "the take was not kept";

    // Model left, take right: one request of the panel's kind, stereo frames.
    QAction* both = t.action("mnModelLeftTakeRight");
    ASSERT_TRUE(both->isEnabled());
    EXPECT_EQ(both->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_EQ(t.action("mnModelThenTake")->shortcut(), QKeySequence(Qt::Key_F6));
    const size_t before = t.player.requests.size();
    both->trigger();
    ASSERT_EQ(before + 1, t.player.requests.size());
    EXPECT_EQ(svk::kFlagPanelPlay, t.player.requests.back().flags);
    EXPECT_EQ(std::max(t.shown[0].model.size(), turnSamples + tail) * 4,
              t.player.requests.back().bytes);
    t.action("mnCompareTake")->trigger();
    EXPECT_EQ(2u, t.shown.size());
}

// Yesterday's take after a restart: F6 to F8 work on the lesson's newest
// kept take, and it is the one that was recorded.
TEST(TakesWiring, AfterARestartTheNewestKeptTakeIsHeardAndCompared) {
    QTemporaryDir shared;
    const unsigned rate = 8000;
    size_t modelSamples = 0, takeSamples = 0;
    {
        auto fake = std::make_unique<svk::test::FakeInputDevice>();
        auto* input = fake.get();
        TakesApp t(std::move(fake), shared.path());
        t.action("mnRecordTakes")->trigger();
        t.loadLesson();
        ASSERT_TRUE(t.driveToSilentTurn());
        const size_t turnSamples = t.player.requests.back().bytes / 4;
        feed(*input, Clock::now() - std::chrono::milliseconds(100), 1.0, rate);
        t.player.completeNext();
        const auto turnFrom = Clock::now() + std::chrono::milliseconds(900);
        feed(*input, turnFrom, double(turnSamples) / rate, rate);
        feed(*input, turnFrom + std::chrono::microseconds(int64_t(turnSamples) * 1000000 / rate),
             3.1, rate, true);
        t.settle();
        ASSERT_EQ(1u, t.shown.size());
        modelSamples = t.shown[0].model.size();
        takeSamples = t.shown[0].take.size();
        EXPECT_GT(t.shown[0].recordedAtMs, 0) << "the take was not kept";
    }
    TakesApp t(std::make_unique<svk::test::FakeInputDevice>(), shared.path());
    EXPECT_FALSE(t.action("mnModelThenTake")->isEnabled());
    t.loadLesson();
    t.settle();
    ASSERT_TRUE(t.action("mnModelThenTake")->isEnabled())
        << "the kept take cannot be heard after a restart";
    EXPECT_TRUE(t.action("mnModelLeftTakeRight")->isEnabled());
    const size_t before = t.player.requests.size();
    t.action("mnModelThenTake")->trigger();
    ASSERT_EQ(before + 1, t.player.requests.size());
    EXPECT_EQ((modelSamples + rate / 2 + takeSamples) * 4, t.player.requests.back().bytes);
    t.action("mnCompareTake")->trigger();
    ASSERT_EQ(1u, t.shown.size());
    EXPECT_EQ(takeSamples, t.shown[0].take.size());
    EXPECT_EQ(svk::takes::ElementKind::Sentence, t.shown[0].element);
    EXPECT_TRUE(t.messages.isEmpty()) << t.messages.join('\n').toStdString();
}

TEST(TakesWiring, ThePanelsRecordButtonRecordsWhileTheElementPlays) {
    auto fake = std::make_unique<svk::test::FakeInputDevice>();
    auto* input = fake.get();
    TakesApp t(std::move(fake));
    t.loadLesson();
    QPushButton* button = t.app.window().btRecordElement;
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "● 録音しながら再生");
    t.app.window().edSnNo->setText("1");
    t.app.window().btSnNoPlay->click(); // sentence 1 (number 0) becomes the panel's element
    ASSERT_GT(t.player.requests.back().bytes, 0u);
    EXPECT_FALSE(input->isOpen()) << "a plain play of the panel was recorded";
    const size_t before = t.player.requests.size();
    button->click();
    ASSERT_EQ(before + 1, t.player.requests.size()) << "the element was not played";
    EXPECT_EQ(svk::kFlagPanelPlay, t.player.requests.back().flags);
    EXPECT_TRUE(input->isOpen()) << "recording is off, but the button asks for it";
    feed(*input, Clock::now(), 0.5, 8000);
    t.player.completeNext();
    const size_t element = t.player.requests.back().bytes / 4;
    feed(*input, Clock::now() + std::chrono::milliseconds(500), double(element) / 8000 + 3.1, 8000,
         true);
    t.settle();
    ASSERT_EQ(1u, t.shown.size());
    EXPECT_EQ(element + 8000 * 3 / 2, t.shown[0].take.size())
        << "the take stops at the element's end";
    EXPECT_EQ(svk::takes::ElementKind::Sentence, t.shown[0].element);
    EXPECT_EQ(0, t.shown[0].elementNo);
}

// Before any element was played the button plays the one whose number is
// entered; with no number there is nothing to record, and the learner is told.
TEST(TakesWiring, TheRecordButtonPlaysTheEnteredElementOrSaysThereIsNone) {
    auto fake = std::make_unique<svk::test::FakeInputDevice>();
    auto* input = fake.get();
    TakesApp t(std::move(fake));
    t.loadLesson();
    t.app.window().rbSentence->setChecked(true);
    t.app.window().edSnNo->setText("0");
    const size_t before = t.player.requests.size();
    t.app.window().btRecordElement->click();
    t.settle();
    EXPECT_EQ(before, t.player.requests.size());
    EXPECT_FALSE(input->isOpen());
    ASSERT_EQ(1, t.messages.size());
    EXPECT_TRUE(t.messages[0].startsWith("録音しながら再生する要素がありません")) << t.messages[0].toStdString();
    t.app.window().btSnNoPlay->click(); // a plain play later is not recorded
    EXPECT_FALSE(input->isOpen());

    t.app.window().edSnNo->setText("1");
    t.app.window().btRecordElement->click();
    EXPECT_EQ(svk::kFlagPanelPlay, t.player.requests.back().flags);
    EXPECT_TRUE(input->isOpen());
}

// Against the real sound server's input: a missing input, and no server at all.
TEST(TakesWiring, AnInputThatCannotBeOpenedIsToldOnceAndTheDrillGoesOn) {
    struct Case {
        const char* what;
        bool server;
    };
    for (const Case c : {Case{"no such input on the server", true}, Case{"no server", false}}) {
        SCOPED_TRACE(c.what);
        svk::test::PulseRig rig;
        if (!rig.start(8000)) GTEST_SKIP() << "no private PulseAudio: " << rig.why();
        const std::string server = rig.server();
        if (!c.server) rig.stop();
        setenv("PULSE_SERVER", server.c_str(), 1);
        TakesApp t(std::make_unique<svk::PulseInputDevice>());
        svk::takes::RecordingSettings s;
        s.enabled = true;
        s.source = "svk-no-such-input";
        t.app.takes().setSettings(s);
        t.loadLesson();
        ASSERT_TRUE(t.driveToSilentTurn());
        t.player.completeNext(); // the drill goes on to its judgement
        t.settle();
        EXPECT_EQ(svk::DrillStep::Judge, t.app.runner().step());
        ASSERT_EQ(1, t.messages.size());
        const std::string text = t.messages[0].toStdString();
        EXPECT_EQ(0u, text.rfind("録音用の入力 (マイク) を使えませんでした。", 0)) << text;
        EXPECT_NE(std::string::npos, text.find("\n\ninput \"svk-no-such-input\": ")) << text;
        // The next silent turn does not ask again.
        t.app.runner().btVPokClick();
        for (int i = 0; i < 6 && t.player.playing(); ++i)
            t.player.completeNext();
        t.settle();
        EXPECT_EQ(1, t.messages.size());
        unsetenv("PULSE_SERVER");
    }
}

// The notices' wording: the sentences first, the technical line after a blank line.
TEST(TakeNoticeText, EveryNoticeIsJapaneseWithTheTechnicalLineBelow) {
    using svk::takes::TakeNotice;
    struct Case {
        TakeNotice notice;
        const char* opening;
    };
    const Case cases[] = {
        {TakeNotice::InputUnavailable, "録音用の入力 (マイク) を使えませんでした。"},
        {TakeNotice::SaveFailedDiskFull,
         "ディスクの空きが足りないため、録音を保存できませんでした。"},
        {TakeNotice::SaveFailed, "録音を保存できませんでした。"},
        {TakeNotice::NoTakeYet, "まだ録音がありません。"},
        {TakeNotice::NothingToRecord, "録音しながら再生する要素がありません。"},
        {TakeNotice::StoredTakeUnreadable, "保存してある録音を読めませんでした。"},
    };
    for (const Case& c : cases) {
        const QString text = svk::takeNoticeText(c.notice, "tech: detail");
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.opening))) << text.toStdString();
        const qsizetype blank = text.indexOf(QStringLiteral("\n\n"));
        ASSERT_NE(-1, blank) << text.toStdString();
        EXPECT_EQ(QStringLiteral("tech: detail"), text.mid(blank + 2));
        EXPECT_FALSE(svk::takeNoticeText(c.notice, "").contains(QStringLiteral("\n\n")));
    }
}

// The comparison window's title: the kind's name and the number from 1.
TEST(ElementTitleText, TheKindsJapaneseNameAndTheNumberFromOne) {
    using svk::takes::ElementKind;
    const struct {
        ElementKind kind;
        int32_t no;
        const char* title;
    } cases[] = {
        {ElementKind::Sentence, 0, "文 1"},      {ElementKind::Sentence, 1, "文 2"},
        {ElementKind::Clause, 2, "節 3"},        {ElementKind::Phrase, 3, "句 4"},
        {ElementKind::Collocation, 4, "連語 5"}, {ElementKind::Word, 11, "語 12"},
        {ElementKind::Other, 0, "要素 1"},       {ElementKind::None, 5, "お手本と録音"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf8(c.title), svk::elementTitleText(c.kind, c.no)) << c.title;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
