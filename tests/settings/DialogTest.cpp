// The lesson settings dialog: defaults, load and save through the store, enabled states and the
// cluster box with its buttons.
#include "FileSizeLimit.h"
#include "settings/DrillSpeedGroup.h"
#include "settings/LessonSettingsStore.h"
#include "settings/LoopSettingsGroup.h"
#include "settings/SettingsDialog.h"
#include "settings/SettingsStore.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using svk::SettingsStore;
using svk::StoreError;
using svk::ValueKind;

namespace {

// The 27 values a first close writes, in order.
const std::vector<std::pair<const char*, const char*>> kDefaults = {
    {"RandomLesson", "0"},   {"GuideStringJpn", "0"},
    {"NextAndGuide", "0"},   {"GuideAndQ", "0"},
    {"NextAndQ", "0"},       {"QandA", "1"},
    {"NotAndAgain", "1"},    {"OkAndNext", "0"},
    {"Qovlp", "1"},          {"Qstd", "0"},
    {"Qrpt", "0"},           {"Qeng", "0"},
    {"Qjpn", "0"},           {"Aovlp", "0"},
    {"Astd", "1"},           {"Arpt", "0"},
    {"Aeng", "1"},           {"Ajpn", "0"},
    {"RandomSentence", "1"}, {"RandomClause", "0"},
    {"RandomPhrase", "0"},   {"RandomCollocation", "0"},
    {"RandomWord", "0"},     {"RandomInSentence", "0"},
    {"RandomInAll", "1"},    {"OverlapMin", "20.0"},
    {"OverlapMax", "80.0"}};

class DialogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("LessonConfig.json")};
    TvovPlConfig_f dlg;

    void SetUp() override { dlg.setStore(&store); }

    // Stores the defaults with some values changed (name -> "1"/"0" or a text).
    void storeValues(const std::vector<std::pair<const char*, const char*>>& changes,
                     const char* omit = nullptr) {
        ASSERT_TRUE(store.openKey(true));
        for (auto [name, value] : kDefaults) {
            if (omit && QLatin1String(name) == QLatin1String(omit)) continue;
            for (auto [n, v] : changes)
                if (QLatin1String(n) == QLatin1String(name)) value = v;
            if (QLatin1String(name).startsWith(QLatin1String("Overlap")))
                store.writeString(name, value);
            else
                store.writeInteger(name, QByteArray(value).toInt());
        }
        store.closeKey();
    }

    std::vector<std::pair<QString, QString>> storedValues() {
        std::vector<std::pair<QString, QString>> out;
        EXPECT_TRUE(store.openKey(false));
        for (const QString& name : store.valueNames()) {
            if (store.kindOf(name) == ValueKind::Integer)
                out.emplace_back(name, QString::number(store.readInteger(name)));
            else
                out.emplace_back(name, "\"" + store.readString(name) + "\"");
        }
        store.closeKey();
        return out;
    }
};

TEST_F(DialogTest, FirstStartKeepsDefaultsAndTheCloseWritesAll27WithTheirKinds) {
    dlg.getLastConf(); // no key: nothing read
    EXPECT_FALSE(store.openKey(false));
    EXPECT_TRUE(dlg.rbOrdQ->isChecked());
    EXPECT_TRUE(dlg.cbDummy->isChecked());
    EXPECT_FALSE(dlg.cbDummy->isEnabled());

    dlg.saveLastConf();
    std::vector<std::pair<QString, QString>> expected;
    for (auto [name, value] : kDefaults) {
        const bool text = QLatin1String(name).startsWith(QLatin1String("Overlap"));
        expected.emplace_back(name, text ? "\"" + QString(value) + "\"" : QString(value));
    }
    EXPECT_EQ(storedValues(), expected);
    EXPECT_EQ(svk::lessonSettingNames().size(), 27u);
}

TEST_F(DialogTest, StoredRandomModeSelectsRandomAndSwapsTheEnabledControls) {
    const auto randomControls = [&] {
        return std::vector<QWidget*>{dlg.cbQSnR,    dlg.cbQwdR,    dlg.cbQovlp,    dlg.cbA1jpn,
                                     dlg.edOvlpStR, dlg.edOvlpEdR, dlg.rbRndInAll, dlg.rbRndInSn};
    };
    const auto clusterControls = [&] {
        return std::vector<QWidget*>{dlg.lbClst, dlg.edLsnClstNw, dlg.lbLsnClstCt, dlg.btLsnClstUp,
                                     dlg.btLsnClstDw};
    };
    for (QWidget* w : randomControls())
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    for (QWidget* w : clusterControls())
        EXPECT_TRUE(w->isEnabled());

    storeValues({{"RandomLesson", "1"}, {"GuideStringJpn", "1"}, {"OkAndNext", "1"}});
    dlg.getLastConf();
    EXPECT_TRUE(dlg.rbRndQ->isChecked());
    EXPECT_FALSE(dlg.rbOrdQ->isChecked());
    EXPECT_TRUE(dlg.rbGuideJpn->isChecked());
    EXPECT_FALSE(dlg.rbGuideEng->isChecked());
    EXPECT_TRUE(dlg.settings().okAndNext);
    for (QWidget* w : randomControls())
        EXPECT_TRUE(w->isEnabled());
    for (QWidget* w : clusterControls())
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(dlg.cbNextAndGuide->isEnabled()); // behaviour boxes: always

    dlg.rbOrdQ->click(); // by the learner
    EXPECT_TRUE(dlg.edLsnClstNw->isEnabled());
    EXPECT_FALSE(dlg.cbQSnR->isEnabled());
}

TEST_F(DialogTest, OverlapTextsAreKeptAsTypedAndMissingOnesGiveEmptyBoxes) {
    storeValues({{"OverlapMin", "abc"}}, "OverlapMax");
    dlg.getLastConf();
    EXPECT_EQ(dlg.edOvlpStR->text(), "abc");
    EXPECT_EQ(dlg.edOvlpEdR->text(), "");
    EXPECT_EQ(dlg.settings().overlapMin, "abc");
    dlg.saveLastConf();
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readString("OverlapMin"), "abc");
    EXPECT_EQ(store.readString("OverlapMax"), "");
    store.closeKey();
}

// A bool that is missing or of another kind keeps its default alone; every other value is
// read, and the store's report names the one that fell back.
TEST_F(DialogTest, BadBoolFallsBackAloneAndIsReported) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        TvovPlConfig_f fresh;
        fresh.setStore(&store);
        store.takeReport();
        QFile::remove(dir.filePath("LessonConfig.json"));
        storeValues({{"QandA", "0"}, {"Qstd", "1"}, {"Qovlp", "0"}, {"OverlapMin", "33"}}, "Qovlp");
        if (variant == 1) {
            ASSERT_TRUE(store.openKey(true));
            store.writeString("qovlp", "0");
            store.closeKey();
        }
        fresh.getLastConf();
        EXPECT_FALSE(store.isOpen());
        EXPECT_FALSE(fresh.cbQandA->isChecked()); // before Qovlp: read
        EXPECT_TRUE(fresh.cbQovlp->isChecked());  // Qovlp: its default
        EXPECT_TRUE(fresh.cbQstd->isChecked());   // after it: read as well
        EXPECT_EQ(fresh.edOvlpStR->text(), "33");
        EXPECT_EQ(store.report().fellBack, QStringList{"Qovlp"});
        // The notice names it as the dialog shows it, the stored name after it.
        EXPECT_TRUE(svk::storeNoticeText(store.report())
                        .contains(QStringLiteral("ランダム出題 出題 重覆音（Qovlp）")));
    }
}

// The dialog edits a copy: the settings the drill reads change only when it closes.
TEST_F(DialogTest, EditsReachTheSettingsWhenTheDialogCloses) {
    svk::LessonSettings live;
    live.okAndNext = true;
    dlg.setSettings(&live);
    EXPECT_TRUE(dlg.cbOkAndNext->isChecked());
    dlg.cbQandA->setChecked(false);
    dlg.rbRndInSn->setChecked(true);
    EXPECT_TRUE(live.qAndA);
    dlg.btClose->click();
    EXPECT_FALSE(live.qAndA);
    EXPECT_EQ(live.range, svk::RandomRange::InSentence);
    EXPECT_TRUE(live.okAndNext);
}

TEST_F(DialogTest, RangeRadioButtonsFollowTheStoredPair) {
    struct Case {
        const char* inSentence;
        const char* inAll;
        bool sentenceOn, allOn;
    };
    // RandomInSentence is applied first; the two are one choice, so two offs read as the
    // per-sentence range (the draw the drill made from such a pair).
    const Case cases[] = {{"1", "0", true, false},
                          {"0", "1", false, true},
                          {"1", "1", false, true},
                          {"0", "0", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inSentence) + c.inAll);
        storeValues({{"RandomInSentence", c.inSentence}, {"RandomInAll", c.inAll}});
        dlg.getLastConf();
        EXPECT_EQ(dlg.rbRndInSn->isChecked(), c.sentenceOn);
        EXPECT_EQ(dlg.rbRndInAll->isChecked(), c.allOn);
        dlg.saveLastConf();
        ASSERT_TRUE(store.openKey(false));
        EXPECT_EQ(store.readBool("RandomInSentence"), c.sentenceOn);
        EXPECT_EQ(store.readBool("RandomInAll"), c.allOn);
        store.closeKey();
    }
    dlg.rbRndInSn->setChecked(true); // a radio button still turns its partner off
    EXPECT_FALSE(dlg.rbRndInAll->isChecked());
}

// Dictation sits in the random quiz's question row; the key gets its value
// only once the learner has turned it on, and keeps it when turned off.
TEST_F(DialogTest, DictationIsAQuizQuestionFormStoredOnceUsed) {
    EXPECT_FALSE(dlg.cbQdict->isChecked());
    EXPECT_EQ(dlg.cbQdict->parentWidget(), dlg.GroupBox3);
    EXPECT_EQ(dlg.cbQdict->text(), QStringLiteral("書き取り"));
    dlg.rbRndQ->setChecked(true);
    EXPECT_TRUE(dlg.cbQdict->isEnabled());
    dlg.rbOrdQ->setChecked(true);
    EXPECT_FALSE(dlg.cbQdict->isEnabled());
    dlg.btClose->click();
    ASSERT_TRUE(store.openKey(false));
    EXPECT_FALSE(store.valueExists("Qdict"));
    store.closeKey();

    svk::LessonSettings live;
    dlg.setSettings(&live);
    dlg.cbQdict->setChecked(true);
    dlg.btClose->click();
    EXPECT_TRUE(live.dictation);
    EXPECT_TRUE(svk::readLessonSettings(store, {}).dictation);
    dlg.cbQdict->setChecked(false);
    dlg.btClose->click();
    ASSERT_TRUE(store.openKey(false));
    ASSERT_TRUE(store.valueExists("Qdict"));
    EXPECT_FALSE(store.readBool("Qdict"));
    store.closeKey();
}

// The question's and the answer's speeds: 1.00 at first and not stored
// until changed; taken on close, stored in hundredths and shown again; a
// stored value off the scale is brought onto it.
TEST_F(DialogTest, DrillSpeedsAreStoredAndReadBack) {
    EXPECT_EQ(dlg.gbDrillSpeed->lbQuestion->text(), QStringLiteral("問題の速さ"));
    EXPECT_EQ(dlg.gbDrillSpeed->lbAnswer->text(), QStringLiteral("答えの速さ"));
    EXPECT_DOUBLE_EQ(dlg.gbDrillSpeed->spQuestion->value(), 1.0);
    EXPECT_EQ(dlg.gbDrillSpeed->spAnswer->text(), QStringLiteral("1.00 ×"));
    dlg.btClose->click();
    ASSERT_TRUE(store.openKey(false));
    EXPECT_FALSE(store.valueExists("QuestionSpeed"));
    EXPECT_FALSE(store.valueExists("AnswerSpeed"));
    store.closeKey();

    svk::LessonSettings live;
    dlg.setSettings(&live);
    dlg.gbDrillSpeed->spQuestion->setValue(0.75);
    dlg.gbDrillSpeed->spAnswer->stepBy(3);
    dlg.btClose->click();
    EXPECT_EQ(live.questionSpeed, 75);
    EXPECT_EQ(live.answerSpeed, 115);
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readInteger("QuestionSpeed"), 75);
    EXPECT_EQ(store.readInteger("AnswerSpeed"), 115);
    store.closeKey();

    TvovPlConfig_f again;
    again.setStore(&store);
    again.getLastConf();
    EXPECT_EQ(again.settings().questionSpeed, 75);
    EXPECT_DOUBLE_EQ(again.gbDrillSpeed->spAnswer->value(), 1.15);

    ASSERT_TRUE(store.openKey(true));
    store.writeInteger("QuestionSpeed", 5000);
    store.writeString("AnswerSpeed", "slow");
    store.closeKey();
    again.getLastConf();
    EXPECT_EQ(again.settings().questionSpeed, 150);
    EXPECT_EQ(again.settings().answerSpeed, 100) << "another kind keeps the default";
    EXPECT_TRUE(store.report().fellBack.contains("AnswerSpeed"));
}

TEST_F(DialogTest, ClosingTheDialogSavesTheSettings) {
    dlg.cbOkAndNext->setChecked(true);
    dlg.btClose->click();
    ASSERT_TRUE(store.openKey(false));
    EXPECT_TRUE(store.readBool("OkAndNext"));
    store.closeKey();

    QStringList errors;
    dlg.setErrorHandler([&](const QString& m) { errors << m; });
    dlg.edOvlpStR->setText(QString(20000, QLatin1Char('9')));
    dlg.show();
    {
        FileSizeLimit full(4096);
        dlg.close(); // the close box; the save fails
    }
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_TRUE(store.openKey(false));
    EXPECT_EQ(store.readString("OverlapMin"), "20.0"); // the earlier save is intact
    store.closeKey();
}

// A runner stand-in: lsnClstChanged makes the cluster current and writes the box, which runs
// the box's change handler again, as in the program.
struct ClusterRig {
    TvovPlConfig_f& dlg;
    int count = 5;
    int current = 0;
    std::vector<int> calls;

    explicit ClusterRig(TvovPlConfig_f& d) : dlg(d) {
        dlg.setClusterSource([this] { return count; }, [this] { return current; });
        dlg.setProc([this](int index) {
            calls.push_back(index);
            current = index;
            dlg.showCluster(current, count);
        });
    }
};

TEST_F(DialogTest, ClusterButtonsAndBoxClampToTheClusters) {
    struct Case {
        const char* name;
        int current;
        const char* box;
        char action; // '+', '-', or 't' for typing the box text
        int selected;
    };
    const Case cases[] = {
        {"plus at the last keeps it", 4, "5", '+', 4},
        {"plus moves up", 1, "2", '+', 2},
        {"minus at the first keeps it", 0, "1", '-', 0},
        {"minus moves down", 2, "3", '-', 1},
        {"minus from beyond the end selects the last", 4, "9", '-', 4},
        {"plus on a letter", 2, "x", '+', 4},
        {"minus on a letter", 2, "x", '-', 0},
        {"typing 0", 2, "0", 't', 0},
        {"typing 12", 2, "12", 't', 4},
        {"typing a letter", 2, "a", 't', 4},
        {"typing beyond 32 bits", 2, "99999999999", 't', 4},
        {"typing -2147483648", 2, "-2147483648", 't', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClusterRig rig(dlg);
        rig.current = c.current;
        if (c.action != 't') {
            QSignalBlocker quiet(dlg.edLsnClstNw);
            dlg.edLsnClstNw->setText(c.box);
        }
        if (c.action == '+')
            dlg.btLsnClstUp->click();
        else if (c.action == '-')
            dlg.btLsnClstDw->click();
        else
            dlg.edLsnClstNw->setText(c.box);
        ASSERT_FALSE(rig.calls.empty());
        EXPECT_EQ(rig.current, c.selected);
        EXPECT_EQ(dlg.edLsnClstNw->text(), QString::number(c.selected + 1));
        EXPECT_EQ(dlg.lbLsnClstCt->text(), "/5");
        // Every selection, even of the current cluster, reaches the runner.
        EXPECT_EQ(rig.calls.back(), c.selected);
    }
}

TEST_F(DialogTest, ClusterControlsDoNothingWithoutClusters) {
    ClusterRig rig(dlg);
    rig.count = 0;
    dlg.btLsnClstUp->click();
    dlg.btLsnClstDw->click();
    dlg.edLsnClstNw->setText("3");
    EXPECT_TRUE(rig.calls.empty());
}

TEST_F(DialogTest, LayoutAsDesigned) {
    dlg.show(); // the measured rows are placed when the dialog is first shown
    EXPECT_EQ(dlg.windowTitle(), "Configuration");
    // As designed, widened only where 9-point captions need the room.
    EXPECT_GE(dlg.width(), 580);
    // The designed 298 pixels, then the recording group across the dialog.
    const QRect rec = dlg.gbRecording->geometry();
    EXPECT_EQ(rec.y(), 296);
    EXPECT_EQ(rec.x(), 8);
    EXPECT_EQ(rec.right(), dlg.width() - 9);
    EXPECT_EQ(dlg.gbRecording->title(), "録音 (シャドーイング)");
    // The panel's loop under it, as wide.
    const QRect loop = dlg.gbLoop->geometry();
    EXPECT_EQ(loop.y(), rec.bottom() + 1 + 8);
    EXPECT_EQ(loop.x(), 8);
    EXPECT_EQ(loop.right(), rec.right());
    // The drill's speeds under the loop, as wide again.
    const QRect speeds = dlg.gbDrillSpeed->geometry();
    EXPECT_EQ(speeds.y(), loop.bottom() + 1 + 8);
    EXPECT_EQ(speeds.x(), 8);
    EXPECT_EQ(speeds.right(), rec.right());
    EXPECT_EQ(dlg.height(), speeds.bottom() + 1 + 8);
    // Its captions, boxes and note each fit, inside the group.
    for (QWidget* w : dlg.gbDrillSpeed->findChildren<QWidget*>()) {
        if (w->parentWidget() != dlg.gbDrillSpeed) continue;
        EXPECT_LE(w->sizeHint().width(), w->width()) << w->objectName().toStdString();
        EXPECT_LE(w->geometry().right(), dlg.gbDrillSpeed->width())
            << w->objectName().toStdString();
        EXPECT_LE(w->geometry().bottom(), dlg.gbDrillSpeed->height())
            << w->objectName().toStdString();
    }
    struct Box {
        QWidget* widget;
        QRect rect;
        const char* caption;
    };
    const Box boxes[] = {{dlg.GroupBox1, {8, 8, 268, 44}, "レッスンタイプ"},
                         {dlg.gbGuideLang, {8, 58, 175, 44}, "ガイド文字"},
                         {dlg.gbAction, {8, 108, 268, 181}, "動作モード"},
                         {dlg.GroupBox3, {282, 8, 290, 116}, "ランダム出題 方式"},
                         {dlg.gbRnd, {282, 130, 268, 41}, "ランダム出題 項目"},
                         {dlg.GroupBox2, {282, 174, 175, 44}, "ランダム出題 範囲"},
                         {dlg.gbRndOvlp, {282, 224, 175, 44}, "ランダム出題 Overlapping％"}};
    const int rightColumn = dlg.GroupBox1->geometry().right() + 1 + 6;
    for (const Box& b : boxes) {
        const QRect r = b.widget->geometry();
        EXPECT_EQ(r.x(), b.rect.x() == 8 ? 8 : rightColumn) << b.caption;
        EXPECT_EQ(r.y(), b.rect.y()) << b.caption;
        EXPECT_EQ(r.height(), b.rect.height()) << b.caption;
        EXPECT_GE(r.width(), b.rect.width()) << b.caption;
        EXPECT_LE(r.right(), dlg.width() - 8) << b.caption;
        EXPECT_EQ(static_cast<QGroupBox*>(b.widget)->title(), QString::fromUtf8(b.caption));
    }
    EXPECT_EQ(dlg.gbAction->width(), dlg.GroupBox1->width());
    EXPECT_EQ(dlg.btClose->geometry(), QRect(dlg.width() - 8 - 83, 255, 83, 31));
    EXPECT_EQ(dlg.btClose->text(), "閉じる");
    EXPECT_EQ(dlg.cbNotAndAgain->text(), "Not の場合は、もう一度出題する");
    EXPECT_EQ(dlg.lbDummy->text(), "回答表示後に、OK / Not 入力を待つ(必須)");
    EXPECT_EQ(dlg.btLsnClstDw->text(), "－");
    EXPECT_EQ(dlg.btLsnClstUp->text(), "＋");
    EXPECT_EQ(dlg.lbLsnClstCt->text(), "/0");
    // Every caption fits its place, inside its group box.
    for (QAbstractButton* b : dlg.findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty() || qobject_cast<QPushButton*>(b))
            continue; // a push button's size hint has a floor of its own
        EXPECT_LE(b->sizeHint().width(), b->width()) << b->text().toStdString();
        EXPECT_LE(b->geometry().right(), b->parentWidget()->width()) << b->text().toStdString();
    }
    // The cluster box and its buttons lie within the label that frames them.
    for (QWidget* w :
         {static_cast<QWidget*>(dlg.edLsnClstNw), static_cast<QWidget*>(dlg.btLsnClstUp)})
        EXPECT_TRUE(dlg.lbClst->geometry().contains(w->geometry().center()));
}

} // namespace

namespace {

// Captions stay readable: none below 9 points, and the boxes of one group
// share one size. SVK_SCREENSHOT_DIR, when set, receives a picture of the dialog.
TEST_F(DialogTest, CaptionsAreReadableAndEvenWithinAGroup) {
    dlg.show();
    const QString shots = qEnvironmentVariable("SVK_SCREENSHOT_DIR");
    if (!shots.isEmpty()) dlg.grab().save(shots + "/settings-dialog.png");
    const auto points = [](const QWidget* w) {
        const QFont f = w->font();
        return f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / w->logicalDpiY();
    };
    for (QGroupBox* group : dlg.findChildren<QGroupBox*>()) {
        EXPECT_GE(points(group), 9.0) << group->title().toStdString();
        double first = -1;
        for (QAbstractButton* b : group->findChildren<QAbstractButton*>()) {
            if (qobject_cast<QPushButton*>(b)) continue;
            EXPECT_GE(points(b), 9.0) << b->text().toStdString();
            if (first < 0) first = points(b);
            EXPECT_EQ(points(b), first)
                << group->title().toStdString() << ": " << b->text().toStdString();
        }
        for (QLabel* l : group->findChildren<QLabel*>())
            EXPECT_GE(points(l), 9.0) << l->text().toStdString();
    }
}

} // namespace

namespace {

// The recording settings: off and the desktop's default input at first,
// kept under their own keys after the 27 (which the lesson settings' save
// writes as before), read back, and the inputs listed by name.
TEST_F(DialogTest, RecordingSettingsAreOffAtFirstAndKeptUnderKeysOfTheirOwn) {
    svk::takes::RecordingSettings recording;
    dlg.setRecordingSettings(&recording);
    dlg.getLastConf();
    EXPECT_FALSE(dlg.cbRecordTakes->isChecked());
    EXPECT_EQ(dlg.cbxRecordInput->currentText(), "既定の入力 (デスクトップの設定)");
    EXPECT_EQ(dlg.spRecordKeep->value(), 5);
    EXPECT_EQ(dlg.spRecordCap->value(), 200);
    EXPECT_EQ(dlg.spRecordTail->value(), 1.5);
    EXPECT_EQ(dlg.spRecordTail->minimum(), 1.5) << "a shadower's take would lose its last word";
    // Where the comparison window was left is not the dialog's to change.
    recording.comparePlace = "under";

    dlg.setInputLister([] {
        return std::vector<TvovPlConfig_f::InputChoice>{{"alsa_input.usb", "USB マイク"},
                                                         {"alsa_input.pci", "内蔵マイク"}};
    });
    dlg.show();
    ASSERT_EQ(dlg.cbxRecordInput->count(), 3);
    EXPECT_EQ(dlg.cbxRecordInput->itemText(1), "USB マイク");
    dlg.cbRecordTakes->setChecked(true);
    dlg.cbxRecordInput->setCurrentIndex(1);
    dlg.spRecordKeep->setValue(3);
    dlg.spRecordCap->setValue(50);
    dlg.spRecordTail->setValue(2.5);
    int closed = 0;
    dlg.onClosed = [&] { ++closed; };
    dlg.btClose->click();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(recording.enabled);
    EXPECT_EQ(recording.source, "alsa_input.usb");
    EXPECT_EQ(recording.keepPerElement, 3);
    EXPECT_EQ(recording.capMegabytes, 50);
    EXPECT_EQ(recording.tailMs, 2500);
    EXPECT_EQ(recording.comparePlace, "under");

    const auto values = storedValues();
    ASSERT_EQ(values.size(), kDefaults.size() + 9);
    for (size_t i = 0; i < kDefaults.size(); ++i)
        EXPECT_EQ(values[i].first, QString(kDefaults[i].first));
    const std::vector<std::pair<QString, QString>> tail(values.end() - 9, values.end() - 3);
    EXPECT_EQ(tail, (std::vector<std::pair<QString, QString>>{{"RecordTakes", "1"},
                                                              {"RecordInput", "\"alsa_input.usb\""},
                                                              {"RecordKeep", "3"},
                                                              {"RecordCapMB", "50"},
                                                              {"RecordTailMs", "2500"},
                                                              {"CompareWindowPlace", "\"under\""}}));

    // Read back by a fresh dialog; an input that is gone now stays chosen under its name.
    TvovPlConfig_f again;
    again.setStore(&store);
    again.setInputLister([] { return std::vector<TvovPlConfig_f::InputChoice>{}; });
    again.getLastConf();
    again.show();
    EXPECT_TRUE(again.cbRecordTakes->isChecked());
    EXPECT_EQ(again.cbxRecordInput->currentText(), "alsa_input.usb");
    EXPECT_EQ(again.editedRecordingSettings().source, "alsa_input.usb");
    EXPECT_EQ(again.spRecordKeep->value(), 3);
    EXPECT_EQ(again.spRecordTail->value(), 2.5);
}

// The loop's rounds, pause and stepped speeds: stored under their own keys
// on close, read back; speeds that cannot be read are said and the old ones
// kept; stored values out of range or unreadable keep to their bounds.
TEST_F(DialogTest, LoopSettingsAreStoredAndBadSpeedsKeepTheOldOnes) {
    QStringList errors;
    dlg.setErrorHandler([&](const QString& m) { errors << m; });
    svk::LoopSettings loop;
    dlg.setLoopSettings(&loop);
    dlg.getLastConf();
    EXPECT_EQ(dlg.gbLoop->spRounds->value(), 3);
    EXPECT_EQ(dlg.gbLoop->spRounds->text(), "3 回");
    EXPECT_EQ(dlg.gbLoop->edSpeeds->text(), "1.00");
    dlg.show();
    dlg.gbLoop->spRounds->setValue(0);
    EXPECT_EQ(dlg.gbLoop->spRounds->text(), "止めるまで");
    dlg.gbLoop->spPause->setValue(2.5);
    dlg.gbLoop->edSpeeds->setText("0.75, 1, 1.25");
    dlg.btClose->click();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(loop.rounds, 0);
    EXPECT_EQ(loop.pauseMs, 2500);
    EXPECT_EQ(loop.speeds, (std::vector<double>{0.75, 1.0, 1.25}));
    const auto values = storedValues();
    const std::vector<std::pair<QString, QString>> tail(values.end() - 3, values.end());
    EXPECT_EQ(tail,
              (std::vector<std::pair<QString, QString>>{{"LoopRounds", "0"},
                                                        {"LoopPauseMs", "2500"},
                                                        {"LoopSpeeds", "\"0.75 1.00 1.25\""}}));

    dlg.show();
    dlg.gbLoop->spRounds->setValue(4);
    dlg.gbLoop->edSpeeds->setText("0.3 fast");
    dlg.btClose->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("各回の速さは")));
    EXPECT_TRUE(errors[0].endsWith("'0.3 fast'"));
    EXPECT_EQ(loop.rounds, 4) << "the rest is taken";
    EXPECT_EQ(loop.speeds, (std::vector<double>{0.75, 1.0, 1.25}));
    EXPECT_EQ(dlg.gbLoop->edSpeeds->text(), "0.75 1.00 1.25") << "shows what is kept";

    TvovPlConfig_f again;
    again.setStore(&store);
    again.getLastConf();
    EXPECT_EQ(again.loopSettings().rounds, 4);
    EXPECT_EQ(again.loopSettings().speeds, loop.speeds);

    ASSERT_TRUE(store.openKey(true));
    store.writeInteger("LoopRounds", 500);
    store.writeInteger("LoopPauseMs", -1);
    store.writeString("LoopSpeeds", "2.0");
    store.closeKey();
    again.getLastConf();
    EXPECT_EQ(again.loopSettings().rounds, 99);
    EXPECT_EQ(again.loopSettings().pauseMs, 0);
    EXPECT_EQ(again.loopSettings().speeds, std::vector<double>{1.0});
    EXPECT_TRUE(store.report().fellBack.contains("LoopSpeeds"));
}

TEST_F(DialogTest, ARecordingValueOfAnotherKindOrOutOfRangeKeepsToItsBounds) {
    ASSERT_TRUE(store.openKey(true));
    store.writeString("RecordTakes", "yes");
    store.writeInteger("RecordKeep", 5000);
    store.writeInteger("RecordCapMB", -3);
    store.closeKey();
    dlg.getLastConf();
    EXPECT_FALSE(dlg.cbRecordTakes->isChecked());
    EXPECT_EQ(dlg.spRecordKeep->value(), svk::takes::kMaxKeepPerElement);
    EXPECT_EQ(dlg.spRecordCap->value(), svk::takes::kMinCapMegabytes);
    EXPECT_TRUE(store.report().fellBack.contains("RecordTakes"));
}

} // namespace
