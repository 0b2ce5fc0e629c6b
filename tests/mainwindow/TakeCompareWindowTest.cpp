// The comparison window, offscreen: without the module it says so in
// Japanese with the reason below and keeps going; with the module and a take
// that is the model 200 ms late (festival speech), every word reads
// "遅い 2xx ms", the average too, and nothing is missing; a newer comparison
// replaces one under way.
#include "builder/Speech.h"
#include "mainwindow/TakeCompareWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
    TakeCompareWindow w;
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
    const QStringList lines = w.timingLines();
    ASSERT_EQ(lines.size(), static_cast<int>(in.words.size()) + 2) << lines.join('\n').toStdString();
    if (!std::getenv("SVK_TAKECOMPARE_VOICE")) {
        for (int i = 0; i < static_cast<int>(in.words.size()); ++i) {
            const QString ms = lines[i].section(QStringLiteral("遅い "), 1).section(QLatin1Char(' '), 0, 0);
            EXPECT_NEAR(ms.toInt(), 200, 30) << lines[i].toStdString();
        }
        EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("平均: 遅い 2"))) << lines[lines.size() - 2].toStdString();
        EXPECT_EQ(lines.back(), QStringLiteral("聞き取れなかった語: なし"));
    }
    // For a look at the window (a screenshot under an X server).
    if (const char* hold = std::getenv("SVK_TAKECOMPARE_HOLD_MS")) waitFor([] { return false; }, std::atoi(hold));
}

TEST(TakeCompareWindow, OffsetsReadEarlyOrLate) {
    EXPECT_EQ(svk::offsetText(203.6), QStringLiteral("遅い 204 ms"));
    EXPECT_EQ(svk::offsetText(-41), QStringLiteral("早い 41 ms"));
    EXPECT_EQ(svk::offsetText(3), QStringLiteral("ずれなし"));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
