// The comparison window, offscreen: without the module it says so in
// Japanese with the reason below and keeps going; with the module and a take
// that is the model 200 ms late (festival speech), every word is on the
// model's rhythm with a starting delay of 0.2 s, and "遅い 2xx ms" in the
// absolute view; a newer comparison replaces one under way. Its wording of
// what a take held, the pitch shape and labels, and where it is placed.
#include "mainwindow/TakeCompareWindow.h"
#include "builder/Speech.h"
#include "mainwindow/PlotLayout.h"
#include "mainwindow/TakeCompareText.h"
#include "mainwindow/WindowPlace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using svk::TakeCompareWindow;
using svk::takes::CompareInput;

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

bool haveFestival() {
    return std::system("festival --version >/dev/null 2>&1") == 0 &&
           std::filesystem::exists("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts");
}

// The sentence from the HTS voice as the model, the take that voice `delay`
// seconds late (or another voice when `voice` is given), at 22050 Hz.
CompareInput pair(double delay, const std::string& voice = {}) {
    const std::string text = "She found a seat near the window and opened her book.";
    const int rate = 22050;
    const auto model = svk::build::synthesize({text}, rate).front();
    CompareInput in;
    in.rate = rate;
    in.element = svk::takes::ElementKind::Sentence;
    in.elementNo = 1;
    const size_t lead = rate / 5;
    in.model.assign(lead, 0);
    in.model.insert(in.model.end(), model.samples.begin(), model.samples.end());
    in.model.resize(in.model.size() + rate / 2, 0);
    for (const auto& t : model.tokens)
        in.words.push_back({t.name, t.start + 0.2, t.end + 0.2});
    const svk::build::SpokenText take = voice.empty() ? model : svk::build::synthesize({text}, rate, voice).front();
    in.take.assign(lead + static_cast<size_t>(delay * rate), 0);
    in.take.insert(in.take.end(), take.samples.begin(), take.samples.end());
    in.take.resize(in.take.size() + rate, 0);
    return in;
}

} // namespace

TEST(TakeCompareWindow, WithoutTheModuleItSaysSoInJapaneseWithTheReason) {
    QTemporaryDir empty;
    svk::setTakeCompareModuleFolders({empty.path()});
    TakeCompareWindow w;
    CompareInput in;
    in.rate = 22050;
    in.model.assign(22050, 0);
    in.take.assign(22050, 0);
    in.words = {{"hello", 0.1, 0.5}};
    w.showComparison(in);
    EXPECT_TRUE(w.busy());
    ASSERT_TRUE(waitFor([&] { return !w.busy(); }, 10000));
    const QString text = w.messageText();
    EXPECT_TRUE(text.contains(QStringLiteral("開けませんでした"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("saruvok-compare"))) << text.toStdString();
    EXPECT_TRUE(w.timingLines().isEmpty());
}

TEST(TakeCompareWindow, ATakeTwoHundredMillisecondsLateReadsLateAtEveryWord) {
    if (!haveFestival()) GTEST_SKIP() << "festival with the HTS voice is not installed";
    svk::setTakeCompareModuleFolders({QStringLiteral(SVK_COMPARE_MODULE_DIR)});
    // For a look (SVK_TAKECOMPARE_HOLD_MS): a window standing for the drill's,
    // which the comparison opens beside.
    QWidget drill;
    const bool look = std::getenv("SVK_TAKECOMPARE_HOLD_MS") != nullptr;
    if (look) {
        drill.setWindowTitle(QStringLiteral("Saruvok (drill)"));
        drill.setGeometry(10, 10, 480, 560);
        drill.show();
    }
    TakeCompareWindow w(look ? &drill : nullptr);
    // A comparison replaced by a newer one before it is done shows nothing.
    w.showComparison(pair(0.6));
    const CompareInput in = pair(0.2, std::getenv("SVK_TAKECOMPARE_VOICE") ? std::getenv("SVK_TAKECOMPARE_VOICE") : "");
    w.showComparison(in);
    int shown = 0;
    QObject::connect(&w, &TakeCompareWindow::comparisonShown, [&] { ++shown; });
    ASSERT_TRUE(waitFor([&] { return !w.busy(); }, 120000));
    waitFor([] { return false; }, 300); // a late result of the first would arrive now
    EXPECT_EQ(shown, 1);
    const auto& r = w.comparison();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.modelLow.empty());
    EXPECT_EQ(r.takeLow.size(), r.modelLow.size());
    const int n = static_cast<int>(in.words.size());
    if (!std::getenv("SVK_TAKECOMPARE_VOICE")) {
        QStringList lines = w.timingLines();
        ASSERT_GT(lines.size(), n) << lines.join('\n').toStdString();
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(lines[i].contains(QStringLiteral("リズム通り"))) << lines[i].toStdString();
        EXPECT_TRUE(lines[n].startsWith(QStringLiteral("開始の遅れ 0.2")))
            << lines[n].toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("聞き取れなかった語: なし")))
            << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.filter(QStringLiteral("リズムは保たれています")).size() == 1)
            << lines.join('\n').toStdString();
        // The absolute view: from the turn's start.
        w.setAbsolute(true);
        lines = w.timingLines();
        for (int i = 0; i < n; ++i) {
            const QString ms = lines[i].section(QStringLiteral("遅い "), 1).section(QLatin1Char(' '), 0, 0);
            EXPECT_NEAR(ms.toInt(), 200, 30) << lines[i].toStdString();
        }
        EXPECT_TRUE(lines[n].startsWith(QStringLiteral("平均（ターンの始まりから）: 遅い 2")))
            << lines[n].toStdString();
        w.setAbsolute(false);
    }
    // For a look at the window (a screenshot under an X server).
    if (const char* hold = std::getenv("SVK_TAKECOMPARE_HOLD_MS")) waitFor([] { return false; }, std::atoi(hold));
}

TEST(TakeCompareWindow, OffsetsReadEarlyOrLate) {
    EXPECT_EQ(svk::offsetText(203.6), QStringLiteral("遅い 204 ms"));
    EXPECT_EQ(svk::offsetText(-41), QStringLiteral("早い 41 ms"));
    EXPECT_EQ(svk::offsetText(3), QStringLiteral("ずれなし"));
    EXPECT_EQ(svk::rhythmText(-59), QStringLiteral("リズム通り"));
    EXPECT_EQ(svk::rhythmText(-120.4), QStringLiteral("早め 120 ms"));
    EXPECT_EQ(svk::rhythmText(85), QStringLiteral("遅め 85 ms"));
    EXPECT_EQ(svk::delayText(410), QStringLiteral("開始の遅れ 0.41 秒"));
    EXPECT_EQ(svk::speedText(1.25), QStringLiteral("速さ: お手本の 1.25 倍（速い）"));
    EXPECT_EQ(svk::lengthText(1.3), QStringLiteral("長さ 130%"));
}

// What the take held, each outcome with its own advice; the level advice
// carries the measured value.
TEST(TakeCompareText, EachOutcomeSaysWhatHappened) {
    using svk::takes::InputLevel;
    using svk::takes::TakeComparison;
    using svk::takes::TakeOutcome;
    TakeComparison other;
    other.ok = true;
    other.outcome = TakeOutcome::OtherWords;
    other.recognised = "the station is near";
    other.level.speechDb = -18;
    TakeComparison silence;
    silence.ok = true;
    silence.outcome = TakeOutcome::Silence;
    silence.level.speechDb = -71.3;
    silence.level.verdict = InputLevel::Verdict::TooQuiet;
    TakeComparison untimed;
    untimed.ok = true;
    untimed.outcome = TakeOutcome::NoWords;
    TakeComparison clipped;
    clipped.ok = true;
    clipped.outcome = TakeOutcome::Matched;
    clipped.level.peakDb = 0;
    clipped.level.clippedSamples = 400;
    TakeComparison matched;
    matched.ok = true;
    matched.outcome = TakeOutcome::Matched;
    clipped.level.verdict = InputLevel::Verdict::Clipped;
    TakeComparison quiet;
    quiet.ok = true;
    quiet.outcome = TakeOutcome::Matched;
    quiet.level.speechDb = -44.6;
    quiet.level.verdict = InputLevel::Verdict::TooQuiet;
    const struct {
        const char* name;
        const TakeComparison* r;
        const char* has;
        const char* hasNot;
    } cases[] = {
        {"other words", &other, "別の文を話したようです。", "マイク"},
        {"what was heard", &other, "\n聞こえた言葉:「the station is near」", "マイク"},
        {"silence", &silence, "マイクと音量を確かめて", "別の文"},
        {"an overlapped model", &untimed, "語ごとのタイミングは比べられません", "マイク"},
        {"silence's level", &silence, "-71.3 dBFS", "別の文"},
        {"clipped", &clipped, "音が割れています（最大 0.0 dBFS）", "マイクと音量"},
        {"too quiet", &quiet, "入力の音量が小さすぎます（-44.6 dBFS）", "別の文"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const svk::OutcomeText t = svk::outcomeText(*c.r);
        EXPECT_TRUE(t.message.contains(QString::fromUtf8(c.has))) << t.message.toStdString();
        EXPECT_FALSE(t.message.contains(QString::fromUtf8(c.hasNot))) << t.message.toStdString();
    }
    EXPECT_TRUE(svk::outcomeText(other).detail.contains(QStringLiteral("does not match")));
    EXPECT_TRUE(svk::outcomeText(quiet).detail.contains(QStringLiteral("-44.6 dBFS")));
    EXPECT_TRUE(svk::outcomeText(matched).detail.isEmpty());
}

TEST(TakeCompareText, AFasterReadingWithTheModelsRhythmSaysSo) {
    svk::takes::TakeComparison r;
    r.ok = true;
    r.outcome = svk::takes::TakeOutcome::Matched;
    r.rhythm = {
        .valid = true, .startDelayMs = 300, .hasDelay = true, .speedRatio = 1.25, .rhythmMs = 12};
    const QStringList lines = svk::rhythmSummaryLines(r);
    EXPECT_EQ(lines.value(0), QStringLiteral("開始の遅れ 0.30 秒"));
    EXPECT_EQ(lines.value(1), QStringLiteral("速さ: お手本の 1.25 倍（速い）"));
    EXPECT_EQ(lines.value(2),
              QStringLiteral("リズムのずれ: 平均 12 ms（速いが、リズムは保たれています）"));
    r.rhythm.missedPauses = 1;
    EXPECT_TRUE(svk::rhythmSummaryLines(r).contains(
        QStringLiteral("間: お手本の間がない 1 か所、お手本にない間 0 か所")));
    EXPECT_TRUE(
        svk::rhythmSummaryLines(r).filter(QStringLiteral("リズムがお手本と違います")).size() == 1);
}

// Words not heard are told apart: nothing there, or another word in its place.
TEST(TakeCompareText, AWordSaidAsAnotherIsNamedApartFromAWordNotHeard) {
    svk::takes::TakeComparison r;
    r.ok = true;
    r.outcome = svk::takes::TakeOutcome::Matched;
    r.words.resize(3);
    r.words[0].text = "front";
    r.words[0].heard = true;
    r.words[1].text = "left";
    r.words[1].otherWord = true;
    r.words[2].text = "please";
    const QStringList lines = svk::rhythmSummaryLines(r);
    EXPECT_TRUE(lines.contains(QStringLiteral("聞き取れなかった語: please")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("別の語に聞こえた語: left")))
        << lines.join('\n').toStdString();
}

// A voice an octave below the model and the model make the same shape.
TEST(PlotLayout, PitchIsAShapeAroundEachVoicesMedian) {
    std::vector<float> high, low;
    for (int i = 0; i < 200; ++i) {
        const float hz = i % 50 < 5 ? 0.0f : float(200 * std::pow(2.0, std::sin(i * 0.05) * 0.25));
        high.push_back(hz);
        low.push_back(hz / 2);
    }
    const auto a = svk::semitonesFromMedian(high), b = svk::semitonesFromMedian(low);
    ASSERT_EQ(a.size(), b.size());
    float spread = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(std::isnan(a[i]), high[i] == 0) << i;
        if (std::isnan(a[i])) continue;
        EXPECT_NEAR(a[i], b[i], 1e-3) << i;
        spread = std::max(spread, std::abs(a[i]));
    }
    EXPECT_GT(spread, 2); // a quarter octave either way of the middle
    EXPECT_LT(spread, 5);
    EXPECT_TRUE(svk::semitonesFromMedian({}).empty());
}

// Labels never overlap: a crowded axis goes on two rows, then thins out.
TEST(PlotLayout, LabelsTakeASecondRowThenThinOut) {
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> spans;
        std::vector<int> rows;
    } cases[] = {
        {"room for all", {{0, 40}, {50, 90}, {100, 140}}, {0, 0, 0}},
        {"a neighbour too close", {{0, 40}, {42, 80}, {100, 140}}, {0, 1, 0}},
        {"three on top of one another", {{0, 40}, {10, 50}, {20, 60}, {90, 120}}, {0, 1, -1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(svk::labelRows(c.spans, 2, 6), c.rows);
    }
    // Twenty-two words on a narrow axis: on each row no two labels touch.
    std::vector<std::pair<double, double>> many;
    for (int i = 0; i < 22; ++i)
        many.push_back({i * 20.0, i * 20.0 + 45});
    const auto rows = svk::labelRows(many, 2, 6);
    for (int r = 0; r < 2; ++r) {
        double end = -1e9;
        for (size_t i = 0; i < many.size(); ++i)
            if (rows[i] == r) {
                EXPECT_GE(many[i].first, end + 6) << i;
                end = many[i].second;
            }
    }
    EXPECT_GT(std::count(rows.begin(), rows.end(), -1), 0);
}

// The window goes beside the main window where there is room, else on its
// other side, else at the screen's edge; docked under it when asked; always
// on the screen.
TEST(WindowPlace, BesideOrUnderTheMainWindowWithinTheScreen) {
    const QRect screen(0, 0, 1920, 1040);
    const struct {
        const char* name;
        QRect main;
        svk::WindowPlace place;
        QRect expected;
    } cases[] = {
        {"room on the right", {100, 50, 700, 500}, svk::WindowPlace::Beside, {804, 50, 760, 600}},
        {"room on the left only",
         {1100, 50, 700, 500},
         svk::WindowPlace::Beside,
         {336, 50, 760, 600}},
        {"no room either side",
         {300, 50, 1300, 500},
         svk::WindowPlace::Beside,
         {1160, 50, 760, 600}},
        {"under it", {100, 50, 900, 400}, svk::WindowPlace::Under, {100, 454, 900, 586}},
        {"under it at the bottom",
         {100, 700, 700, 300},
         svk::WindowPlace::Under,
         {100, 440, 760, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect r = svk::placeCompanion(c.main, screen, QSize(760, 600), c.place);
        EXPECT_EQ(r, c.expected) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_TRUE(screen.contains(r));
    }
    // A place kept from a larger screen comes back on this one.
    EXPECT_TRUE(screen.contains(svk::withinScreen({2500, -40, 760, 600}, screen)));
    svk::WindowPlace place;
    QRect frame;
    svk::placeFromText(svk::placeToText(svk::WindowPlace::Under, {5, 6, 700, 500}), place, frame);
    EXPECT_EQ(place, svk::WindowPlace::Under);
    EXPECT_EQ(frame, QRect(5, 6, 700, 500));
    svk::placeFromText(QStringLiteral("nonsense"), place, frame);
    EXPECT_EQ(place, svk::WindowPlace::Beside);
    EXPECT_TRUE(frame.isEmpty());
}

// Another sentence read instead of the model's: said so, with what the
// recognizer heard under it, and no word timed.
TEST(TakeCompareWindow, AnotherSentenceIsNamedWithWhatWasHeard) {
    if (!haveFestival()) GTEST_SKIP() << "festival with the HTS voice is not installed";
    svk::setTakeCompareModuleFolders({QStringLiteral(SVK_COMPARE_MODULE_DIR)});
    CompareInput in = pair(0.2);
    const int rate = in.rate;
    const auto other =
        svk::build::synthesize({"The children played football in the park after school."}, rate)
            .front();
    in.take.assign(static_cast<size_t>(rate / 2), 0);
    in.take.insert(in.take.end(), other.samples.begin(), other.samples.end());
    in.take.resize(in.take.size() + static_cast<size_t>(rate), 0);
    TakeCompareWindow w;
    w.showComparison(in);
    ASSERT_TRUE(waitFor([&] { return !w.busy(); }, 120000));
    const auto& r = w.comparison();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outcome, svk::takes::TakeOutcome::OtherWords);
    const QString text = w.messageText();
    EXPECT_TRUE(text.contains(QStringLiteral("別の文を話したようです"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("マイク"))) << text.toStdString();
    const QString heard =
        text.section(QStringLiteral("聞こえた言葉:「"), 1).section(QStringLiteral("」"), 0, 0);
    // A free decode misses words here and there; most of them come through.
    int found = 0;
    for (const char* word : {"children", "played", "football", "park", "school"})
        found += heard.split(QLatin1Char(' ')).contains(QLatin1String(word));
    EXPECT_GE(found, 3) << text.toStdString();
}

// A second of silence against a one-word model, compared (the module's
// folder being empty, it fails at once).
void showSilentTake(TakeCompareWindow& w) {
    CompareInput in;
    in.rate = 16000;
    in.model.assign(16000, 0);
    in.words = {{"hello", 0.1, 0.5}};
    w.showComparison(in);
    ASSERT_TRUE(waitFor([&] { return !w.busy(); }, 10000));
}

// Shown after a take, the window leaves the keys with the drill.
TEST(TakeCompareWindow, ItNeverTakesTheKeysFromTheMainWindow) {
    QTemporaryDir empty;
    svk::setTakeCompareModuleFolders({empty.path()});
    QWidget main;
    main.setGeometry(0, 0, 250, 300); // the offscreen screen is 800 wide
    main.show();
    main.activateWindow();
    TakeCompareWindow w(&main);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
    showSilentTake(w);
    EXPECT_TRUE(w.isVisible());
    // (The offscreen platform activates every window it shows, so whether
    // the window manager gives it the keys is seen under X only; here: it
    // asks for none, and nothing in it takes the focus.)
    EXPECT_EQ(w.focusWidget(), nullptr);
    EXPECT_FALSE(w.frameGeometry().intersects(main.frameGeometry()))
        << w.frameGeometry().x() << "," << w.frameGeometry().y();
}

// Beside a main window that leaves less room than the window can shrink to,
// it moves in rather than run off the screen.
TEST(TakeCompareWindow, ItStaysOnTheScreenWhenTheRoomBesideIsNarrow) {
    QTemporaryDir empty;
    svk::setTakeCompareModuleFolders({empty.path()});
    QWidget main;
    main.setGeometry(0, 0, 430, 300); // the offscreen screen is 800 wide: 366 left beside it
    main.show();
    TakeCompareWindow w(&main);
    showSilentTake(w);
    const QRect screen = w.screen()->availableGeometry();
    ASSERT_GT(w.minimumSizeHint().width(), 366) << "the case needs a window wider than the room";
    EXPECT_TRUE(screen.contains(w.frameGeometry()))
        << w.frameGeometry().x() << "," << w.frameGeometry().width() << " on " << screen.width();
    EXPECT_GE(w.width(), w.minimumSizeHint().width());
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
