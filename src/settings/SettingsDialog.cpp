// The lesson settings dialog: its controls, the settings value they edit, the cluster box.
#include "settings/SettingsDialog.h"

#include "settings/DrillSpeedGroup.h"
#include "settings/LessonSettingsStore.h"
#include "settings/LoopSettingsGroup.h"
#include "settings/LoopSettingsStore.h"
#include "settings/RecordingSettingsStore.h"
#include "settings/SettingsStore.h"
#include "takes/TakeEnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The box's text as a whole integer: leading blanks and a sign allowed, anything else (or a
// number beyond 32 bits) gives the default.
int textToIntOr(const QString& text, int fallback) {
    // Only spaces and tabs are skipped, and only at the start; a trailing blank counts as a
    // non-digit and gives the fallback.
    int i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // An empty text, blanks alone or a lone sign has no digits and yields the fallback.
    if (i >= text.size()) return fallback;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return fallback;
        // Accumulates in long long: " -42" gives 4, then 42, negated below to -42.
        value = value * 10 + (c.unicode() - '0');
        // Stops as soon as the magnitude passes 2147483648, so a long digit string cannot overflow
        // the long long; this bound still admits "-2147483648".
        if (value > 2147483648LL) return fallback;
    }
    if (negative) value = -value;
    // The positive end is one lower: "2147483648" gets this far and is rejected, while
    // "-2147483648" becomes INT_MIN.
    if (value < INT_MIN || value > INT_MAX) return fallback;
    return int(value);
}

// Every caption of the dialog is drawn at this size: none smaller, so a row that needs more
// room widens its group box (and the dialog) instead of shrinking its text.
constexpr int kCaptionPoints = 9;

// The caption of a setting's control, from the settings table.
QString caption(std::string_view key) {
    return svk::storedText(svk::storedSetting(key).caption);
}

// Sets the geometry and returns the same pointer, so a control is created, placed and stored in
// one statement.
template <typename T> T* place(T* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

TvovPlConfig_f::TvovPlConfig_f(QWidget* parent, Controls controls) : QDialog(parent) {
    setObjectName(QStringLiteral("vovPlConfig_f"));
    setWindowTitle(QStringLiteral("Configuration"));
    // The first fixed size covers only the two columns; buildControls enlarges it once the
    // recording, loop and drill speed groups exist, and the arrange steps fix it again before the
    // first show.
    setFixedSize(580, 298);
    QFont dialogFont = font();
    // Set on the dialog, this size is inherited by every child made later, and the arrange steps
    // measure those children with sizeHint.
    dialogFont.setPointSize(kCaptionPoints);
    setFont(dialogFont);
    // Adds the fixed-size hint for Windows and removes the title bar's context-help button.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                   ~Qt::WindowContextHelpButtonHint);
    // With any other Controls value the widgets are made lazily by ensureControls, on the first
    // show or when settings are shown.
    if (controls == Controls::Now) buildControls();
}

void TvovPlConfig_f::ensureControls() {
    if (!built_) buildControls();
}

void TvovPlConfig_f::buildControls() {
    // Marked built before anything is made, because showSettings at the end calls ensureControls;
    // if the flag were set later, that call would build the controls a second time.
    built_ = true;
    GroupBox1 = place(new QGroupBox(QStringLiteral("レッスンタイプ"), this), 8, 8, 268, 44);
    rbOrdQ = place(new QRadioButton(QStringLiteral("通常"), GroupBox1), 6, 18, 52, 20);
    // The full-width blanks only reserve room: the cluster box, count and buttons are laid over
    // them, and arrangeClusterRow recomputes the number of blanks from the font.
    lbClst = place(new QLabel(QStringLiteral("(構成　　　　　　　)"), GroupBox1), 58, 18, 134, 20);
    edLsnClstNw = place(new QLineEdit(GroupBox1), 90, 18, 28, 20);
    lbLsnClstCt = place(new QLabel(QStringLiteral("/0"), GroupBox1), 120, 18, 24, 20);
    btLsnClstDw = place(new QPushButton(QStringLiteral("－"), GroupBox1), 146, 18, 20, 20);
    btLsnClstUp = place(new QPushButton(QStringLiteral("＋"), GroupBox1), 166, 18, 20, 20);
    rbRndQ = place(new QRadioButton(caption("RandomLesson"), GroupBox1), 194, 18, 70, 20);

    gbGuideLang = place(new QGroupBox(QStringLiteral("ガイド文字"), this), 8, 58, 175, 44);
    // Beside the guide language, under the cluster box: which cluster the
    // number names.
    lbClstTitle = place(new QLabel(this), 189, 58, 89, 48);
    QFont titleFont = lbClstTitle->font();
    // One point smaller than the captions but never below 6, so a wrapped title of three short
    // lines fits the 48-pixel height.
    titleFont.setPointSize(std::max(6, kCaptionPoints - 1)); // three short lines fit
    lbClstTitle->setFont(titleFont);
    lbClstTitle->setObjectName(QStringLiteral("lbClstTitle"));
    lbClstTitle->setTextFormat(Qt::PlainText);
    lbClstTitle->setWordWrap(true);
    lbClstTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    rbGuideEng = place(new QRadioButton(QStringLiteral("英語"), gbGuideLang), 8, 18, 70, 20);
    rbGuideJpn = place(new QRadioButton(caption("GuideStringJpn"), gbGuideLang), 84, 18, 80, 20);

    gbAction = place(new QGroupBox(QStringLiteral("動作モード"), this), 8, 108, 268, 181);
    const auto actionBox = [this](std::string_view key, int row) {
        // Rows are 22 pixels apart from y 18; row 4 belongs to the fixed judgement box and its
        // separate label.
        return place(new QCheckBox(caption(key), gbAction), 8, 18 + row * 22, 256, 20);
    };
    cbNextAndGuide = actionBox("NextAndGuide", 0);
    cbGuideAndQ = actionBox("GuideAndQ", 1);
    cbNextAndQ = actionBox("NextAndQ", 2);
    cbQandA = actionBox("QandA", 3);
    // Made without a caption; lbDummy beside it carries the text.
    cbDummy = place(new QCheckBox(gbAction), 8, 18 + 4 * 22, 20, 20);
    lbDummy = place(new QLabel(QStringLiteral("回答表示後に、OK / Not 入力を待つ(必須)"), gbAction),
                    26, 18 + 4 * 22, 238, 20);
    cbNotAndAgain = actionBox("NotAndAgain", 5);
    cbOkAndNext = actionBox("OkAndNext", 6);
    // The judgement is always waited for: a box that shows so and cannot be changed.
    cbDummy->setChecked(true);
    // The dialog's setEnabled() does not touch cbDummy, so it stays checked and disabled.
    cbDummy->QWidget::setEnabled(false);

    GroupBox3 = place(new QGroupBox(QStringLiteral("ランダム出題 方式"), this), 282, 8, 290, 116);
    lbQrow = place(new QLabel(QStringLiteral("出題"), GroupBox3), 6, 30, 28, 20);
    lbArow = place(new QLabel(QStringLiteral("回答"), GroupBox3), 6, 74, 28, 20);
    const auto kindBox = [this](std::string_view key, int column, int top) {
        // Columns are 50 pixels apart from x 36; question boxes sit at y 30 and answer boxes at y
        // 74.
        const int left = 36 + column * 50;
        return place(new QCheckBox(caption(key), GroupBox3), left, top, 50, 20);
    };
    const char* questionKeys[] = {"Qovlp", "Qstd", "Qrpt", "Qeng", "Qjpn"};
    const char* answerKeys[] = {"Aovlp", "Astd", "Arpt", "Aeng", "Ajpn"};
    QCheckBox** questionBoxes[] = {&cbQovlp, &cbQstd, &cbQrpt, &cbQeng, &cbQjpn};
    QCheckBox** answerBoxes[] = {&cbA1ovlp, &cbA1std, &cbA1rpt, &cbA1eng, &cbA1jpn};
    // The key and box arrays are parallel: index i pairs the question and answer boxes of the same
    // part, so cbQovlp sits above cbA1ovlp.
    for (int i = 0; i < 5; ++i) {
        *questionBoxes[i] = kindBox(questionKeys[i], i, 30);
        *answerBoxes[i] = kindBox(answerKeys[i], i, 74);
    }
    // Dictation takes the sixth column of the question row only.
    cbQdict = kindBox("Qdict", 5, 30);
    cbQdict->setObjectName("cbQdict");

    gbRnd = place(new QGroupBox(QStringLiteral("ランダム出題 項目"), this), 282, 130, 268, 41);
    const char* itemKeys[] = {"RandomSentence", "RandomClause", "RandomPhrase", "RandomCollocation",
                              "RandomWord"};
    QCheckBox** itemBoxes[] = {&cbQSnR, &cbQclR, &cbQphR, &cbQcoR, &cbQwdR};
    for (int i = 0; i < 5; ++i)
        *itemBoxes[i] = place(new QCheckBox(caption(itemKeys[i]), gbRnd), 8 + i * 52, 17, 52, 20);

    GroupBox2 = place(new QGroupBox(QStringLiteral("ランダム出題 範囲"), this), 282, 174, 175, 44);
    rbRndInAll = place(new QRadioButton(caption("RandomInAll"), GroupBox2), 8, 18, 70, 20);
    rbRndInSn = place(new QRadioButton(caption("RandomInSentence"), GroupBox2), 84, 18, 80, 20);

    gbRndOvlp =
        place(new QGroupBox(QStringLiteral("ランダム出題 Overlapping％"), this), 282, 224, 175, 44);
    edOvlpStR = place(new QLineEdit(gbRndOvlp), 8, 18, 64, 20);
    lbOvlpTo = place(new QLabel(QStringLiteral("～"), gbRndOvlp), 78, 18, 18, 20);
    edOvlpEdR = place(new QLineEdit(gbRndOvlp), 98, 18, 64, 20);

    btClose = place(new QPushButton(QStringLiteral("閉じる"), this), 489, 255, 83, 31);

    // Recording the learner's voice: below both columns, across the dialog.
    gbRecording =
        place(new QGroupBox(QStringLiteral("録音 (シャドーイング)"), this), 8, 296, 564, 98);
    cbRecordTakes = place(new QCheckBox(caption("RecordTakes"), gbRecording), 8, 18, 220, 20);
    lbRecordInput = place(new QLabel(caption("RecordInput"), gbRecording), 236, 18, 30, 20);
    cbxRecordInput = place(new QComboBox(gbRecording), 268, 17, 290, 22);
    lbRecordKeep = place(new QLabel(caption("RecordKeep"), gbRecording), 8, 44, 110, 20);
    spRecordKeep = place(new QSpinBox(gbRecording), 120, 44, 56, 20);
    // The spin ranges are the takes constants readRecordingSettings clamps to, so a value read
    // from the store fits its box.
    spRecordKeep->setRange(svk::takes::kMinKeepPerElement, svk::takes::kMaxKeepPerElement);
    lbRecordCap = place(new QLabel(caption("RecordCapMB"), gbRecording), 236, 44, 100, 20);
    spRecordCap = place(new QSpinBox(gbRecording), 340, 44, 100, 20);
    spRecordCap->setRange(svk::takes::kMinCapMegabytes, svk::takes::kMaxCapMegabytes);
    spRecordCap->setSuffix(QStringLiteral(" MB"));
    // A shadower lags the model, so the take runs on past its end; in
    // seconds for the learner, stored in milliseconds.
    lbRecordTail = place(new QLabel(caption("RecordTailMs"), gbRecording), 8, 70, 150, 20);
    spRecordTail = place(new QDoubleSpinBox(gbRecording), 160, 70, 76, 20);
    spRecordTail->setDecimals(1);
    spRecordTail->setSingleStep(0.5);
    // The tail constants are milliseconds; the box shows seconds with one decimal, so 1500 ms
    // reads 1.5.
    spRecordTail->setRange(svk::takes::kMinTailMs / 1000.0, svk::takes::kMaxTailMs / 1000.0);
    spRecordTail->setSuffix(QStringLiteral(" 秒"));
    // kMostRunOnMs is shown in seconds with one decimal.
    lbRecordTailNote = place(new QLabel(QStringLiteral("（話し続けていれば、さらに最長 %1 秒）")
                                            .arg(svk::takes::kMostRunOnMs / 1000.0, 0, 'f', 1),
                                        gbRecording),
                             244, 70, 300, 20);
    gbLoop = new LoopSettingsGroup(this);
    // These positions are first guesses; arrangeRecordingGroup and arrangeDrillSpeedGroup move
    // both groups under the recording group once the widths are known.
    gbLoop->move(8, 402);
    gbDrillSpeed = new DrillSpeedGroup(this);
    gbDrillSpeed->move(8, 482);
    setFixedSize(580, 558);
    // The first entry carries an empty name, the stored marker for the default input; showInputs
    // rebuilds the list with the same first entry.
    cbxRecordInput->addItem(QStringLiteral("既定の入力 (デスクトップの設定)"), QString());

    // Values given through setClusterBox or showCluster before the controls existed were kept in
    // these fields and are shown now.
    lbLsnClstCt->setText(clusterCountLabel_);
    edLsnClstNw->setText(clusterNo_); // the cluster was selected when this text was set

    // toggled fires for the button turned on and for the one turned off; reacting only to on keeps
    // it to one setEnabled call per change.
    connect(rbOrdQ, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rbOrdQClick();
    });
    connect(rbRndQ, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rbRndQClick();
    });
    connect(btLsnClstDw, &QPushButton::clicked, this, &TvovPlConfig_f::btLsnClstDwClick);
    connect(btLsnClstUp, &QPushButton::clicked, this, &TvovPlConfig_f::btLsnClstUpClick);
    // Every text change, typed or set through setClusterBoxText, selects a cluster through
    // edLsnClstNwChange.
    connect(edLsnClstNw, &QLineEdit::textChanged, this, &TvovPlConfig_f::edLsnClstNwChange);
    connect(btClose, &QPushButton::clicked, this, &TvovPlConfig_f::btCloseClick);

    // The defaults from the settings table, or what was loaded before the controls were made.
    showSettings(*settings_);
    // These pointers lead to the dialog's own values or to those getLastConf loaded while unbuilt,
    // so the new controls show them.
    showRecordingSettings(*recording_);
    gbLoop->showSettings(*loop_);
    showClusterTitle();
}

QString TvovPlConfig_f::clusterBoxText() const {
    // Before the controls exist, clusterNo_ stands in for the box's text.
    return built_ ? edLsnClstNw->text() : clusterNo_;
}

void TvovPlConfig_f::setClusterBoxText(const QString& text) {
    // Once built, the line edit holds the text and its textChanged signal does the selecting.
    if (built_) return edLsnClstNw->setText(text); // its textChanged selects the cluster
    // An unchanged text selects nothing, which also ends the round trip when edLsnClstNwChange
    // writes back the same number.
    if (text == clusterNo_) return;
    clusterNo_ = text;
    edLsnClstNwChange();
}

TvovPlConfig_f::~TvovPlConfig_f() = default;

void TvovPlConfig_f::setVisible(bool visible) {
    if (visible) ensureControls();
    // The input list is refreshed only on a change from hidden to shown and only when a lister was
    // supplied; showInputs keeps the current choice across the refill.
    if (visible && !isVisible() && inputLister_) showInputs(inputLister_());
    // Layout runs before the base class shows the window, so the first frame already has its final
    // sizes.
    if (visible) arrangeOnce();
    QDialog::setVisible(visible);
}

void TvovPlConfig_f::arrangeOnce() {
    // Once arranged_ is set, later shows skip the layout; sizes derived from fonts and captions
    // are not recomputed.
    if (arranged_) return;
    arranged_ = true;
    // The order matters: the cluster row places rbRndQ, whose position the left column measures;
    // the kind rows may widen GroupBox3 before the right column reads its edges; the recording
    // group needs the final width; the drill group follows the loop group that the recording step
    // moves.
    arrangeClusterRow();
    arrangeLeftColumn();
    arrangeKindRows();
    arrangeRightColumn();
    arrangeRecordingGroup();
    arrangeDrillSpeedGroup();
}

// The drill's speeds under the loop, as wide as the groups above them.
void TvovPlConfig_f::arrangeDrillSpeedGroup() {
    // 8-pixel margins on both sides.
    const int width = this->width() - 16;
    gbDrillSpeed->move(8, gbLoop->geometry().bottom() + 1 + 8);
    gbDrillSpeed->arrange(width);
    // The dialog's height ends 8 pixels below the drill group, the lowest group.
    setFixedSize(this->width(), gbDrillSpeed->geometry().bottom() + 1 + 8);
}

// The left column is as wide as its widest row needs at the caption size, 268 as designed
// at least; the lesson type and behaviour groups share that width.
void TvovPlConfig_f::arrangeLeftColumn() {
    QCheckBox* const actions[] = {cbNextAndGuide, cbGuideAndQ,   cbNextAndQ,
                                  cbQandA,        cbNotAndAgain, cbOkAndNext};
    int width = GroupBox1->width();
    // The width grows to fit the widest caption plus 4 pixels of padding and never drops below the
    // 268 the group starts with.
    width = std::max(width, rbRndQ->x() + rbRndQ->sizeHint().width() + 4);
    for (QCheckBox* box : actions)
        width = std::max(width, box->x() + box->sizeHint().width() + 4);
    width = std::max(width, lbDummy->x() + lbDummy->sizeHint().width() + 4);
    // Both groups take the same width so the column has one right edge, and each row is stretched
    // to it.
    GroupBox1->resize(width, GroupBox1->height());
    gbAction->resize(width, gbAction->height());
    for (QCheckBox* box : actions)
        box->resize(width - box->x() - 4, box->height());
    lbDummy->resize(width - lbDummy->x() - 4, lbDummy->height());
    rbRndQ->resize(width - rbRndQ->x() - 4, rbRndQ->height());
}

// The right column follows the left one; the dialog is as wide as both need, and the close
// button keeps its place at the bottom right.
void TvovPlConfig_f::arrangeRightColumn() {
    // The right column starts 6 pixels past the left column's right edge; right() is x + width -
    // 1, hence the +1.
    const int x = GroupBox1->geometry().right() + 1 + 6;
    int right = 0;
    for (QGroupBox* box : {GroupBox3, gbRnd, GroupBox2, gbRndOvlp}) {
        box->move(x, box->y());
        right = std::max(right, box->geometry().right() + 1);
    }
    // Never narrower than the designed 580: a right group ending at 600 gives a width of 608.
    const int width = std::max(580, right + 8);
    setFixedSize(width, height());
    // The close button is re-anchored 8 pixels from the new right edge.
    btClose->move(width - 8 - btClose->width(), btClose->y());
}

// The recording group spans the dialog under both columns; its captions keep their size and
// push the controls after them to the right.
void TvovPlConfig_f::arrangeRecordingGroup() {
    // Starts 8 pixels below whichever ends lower, the action group or the close button.
    const int top = std::max(gbAction->geometry().bottom(), btClose->geometry().bottom()) + 8;
    const int width = this->width() - 16;
    gbRecording->setGeometry(8, top, width, gbRecording->height());
    const auto fit = [](QWidget* w) { w->resize(w->sizeHint().width(), w->height()); };
    fit(cbRecordTakes);
    fit(lbRecordInput);
    fit(lbRecordKeep);
    fit(lbRecordCap);
    // The second column stays at 236 unless the record-takes caption runs past 223, in which case
    // it begins 12 pixels after the caption.
    const int column = std::max(236, cbRecordTakes->geometry().right() + 1 + 12);
    lbRecordInput->move(column, lbRecordInput->y());
    const int comboLeft = lbRecordInput->geometry().right() + 1 + 6;
    // The combo box takes the rest of the width, leaving 8 pixels before the group's edge.
    cbxRecordInput->setGeometry(comboLeft, cbxRecordInput->y(), width - comboLeft - 8,
                                cbxRecordInput->height());
    spRecordKeep->move(lbRecordKeep->geometry().right() + 1 + 6, spRecordKeep->y());
    lbRecordCap->move(column, lbRecordCap->y());
    spRecordCap->move(lbRecordCap->geometry().right() + 1 + 6, spRecordCap->y());
    fit(lbRecordTail);
    fit(lbRecordTailNote);
    spRecordTail->move(lbRecordTail->geometry().right() + 1 + 6, spRecordTail->y());
    lbRecordTailNote->move(spRecordTail->geometry().right() + 1 + 6, lbRecordTailNote->y());
    // The loop group is placed here, under the recording group, and the dialog height follows it
    // until arrangeDrillSpeedGroup extends it again.
    gbLoop->move(8, gbRecording->geometry().bottom() + 1 + 8);
    gbLoop->arrange(width);
    setFixedSize(this->width(), gbLoop->geometry().bottom() + 1 + 8);
}

void TvovPlConfig_f::setLoopSettings(svk::LoopSettings* settings) {
    // A null pointer falls back to the dialog's own copy, so after this call loop_ points at a
    // value.
    loop_ = settings ? settings : &ownLoop_;
    if (built_) gbLoop->showSettings(*loop_);
}

void TvovPlConfig_f::saveLoopConf() {
    // Without a store nothing is saved; a write failure propagates to the caller.
    if (!store_) return;
    svk::writeLoopSettings(*store_, *loop_);
}

void TvovPlConfig_f::setRecordingSettings(svk::takes::RecordingSettings* settings) {
    recording_ = settings ? settings : &ownRecording_;
    showRecordingSettings(*recording_);
}

void TvovPlConfig_f::showRecordingSettings(const svk::takes::RecordingSettings& s) {
    if (!built_) return; // shown from *recording_ when the controls are made
    cbRecordTakes->setChecked(s.enabled);
    const QString name = QString::fromStdString(s.source);
    int index = cbxRecordInput->findData(name);
    if (index < 0) { // not among the inputs now: kept under its name
        cbxRecordInput->addItem(name, name);
        index = cbxRecordInput->count() - 1;
    }
    cbxRecordInput->setCurrentIndex(index);
    spRecordKeep->setValue(s.keepPerElement);
    spRecordCap->setValue(s.capMegabytes);
    spRecordTail->setValue(s.tailMs / 1000.0);
}

svk::takes::RecordingSettings TvovPlConfig_f::editedRecordingSettings() const {
    // What the dialog does not show (the comparison window's place) stays.
    svk::takes::RecordingSettings s = *recording_;
    // Before the controls exist, the settings are returned unchanged.
    if (!built_) return s;
    s.enabled = cbRecordTakes->isChecked();
    s.source = cbxRecordInput->currentData().toString().toStdString();
    s.keepPerElement = spRecordKeep->value();
    s.capMegabytes = spRecordCap->value();
    // Seconds to whole milliseconds, rounded: 2.5 gives 2500.
    s.tailMs = int32_t(std::lround(spRecordTail->value() * 1000));
    return s;
}

void TvovPlConfig_f::showInputs(const std::vector<InputChoice>& inputs) {
    ensureControls();
    // The chosen input is remembered by its stored name before the list is cleared.
    const QString chosen = cbxRecordInput->currentData().toString();
    cbxRecordInput->clear();
    cbxRecordInput->addItem(QStringLiteral("既定の入力 (デスクトップの設定)"), QString());
    for (const InputChoice& c : inputs)
        cbxRecordInput->addItem(c.description.isEmpty() ? c.name : c.description, c.name);
    int index = cbxRecordInput->findData(chosen);
    // A chosen input that is no longer listed is appended under its own name, so the saved choice
    // is not lost.
    if (index < 0) {
        cbxRecordInput->addItem(chosen, chosen);
        index = cbxRecordInput->count() - 1;
    }
    cbxRecordInput->setCurrentIndex(index);
}

void TvovPlConfig_f::saveRecordingConf() {
    if (!store_) return;
    svk::writeRecordingSettings(*store_, *recording_);
}

// The cluster box, its count and its buttons sit on the blanks of "(構成　…　)", so the label
// frames them; the blanks are counted from the font in use.
void TvovPlConfig_f::arrangeClusterRow() {
    const QFontMetrics fm(lbClst->font());
    const int left = 58;
    const int prefix = fm.horizontalAdvance(QStringLiteral("(構成"));
    // Room for a two-digit count, at least 18 pixels.
    const int countWidth = std::max(fm.horizontalAdvance(QStringLiteral("/00")), 18);
    int x = left + prefix + 2;
    edLsnClstNw->setGeometry(x, 18, 26, 20);
    x += 28;
    lbLsnClstCt->setGeometry(x, 18, countWidth, 20);
    x += countWidth + 2;
    btLsnClstDw->setGeometry(x, 18, 20, 20);
    btLsnClstUp->setGeometry(x + 20, 18, 20, 20);
    x += 42;
    // At least 1, so the division below cannot be by zero.
    const int blank = std::max(fm.horizontalAdvance(QStringLiteral("　")), 1);
    // Ceiling division: with a 30-pixel prefix and an 18-pixel count, x ends at 180, which is 92
    // pixels past the prefix; 12-pixel blanks give (92 + 11) / 12 = 8 blanks.
    const int blanks = (x - (left + prefix) + blank - 1) / blank;
    const QString text =
        QStringLiteral("(構成") + QString(blanks, QChar(0x3000)) + QLatin1Char(')');
    lbClst->setText(text);
    lbClst->setGeometry(left, 18, fm.horizontalAdvance(text) + 2, 20);
    // The random-lesson button starts 4 pixels after the framing label and takes the rest of the
    // group's width.
    const int radioLeft = lbClst->geometry().right() + 4;
    rbRndQ->setGeometry(radioLeft, 18, GroupBox1->width() - radioLeft - 4, 20);
}

// The question and answer rows: each box as wide as its caption, the rest spread between them.
// The question row has a sixth box, dictation, which has no answer below it.
void TvovPlConfig_f::arrangeKindRows() {
    QCheckBox* const question[] = {cbQovlp, cbQstd, cbQrpt, cbQeng, cbQjpn, cbQdict};
    QCheckBox* const answer[] = {cbA1ovlp, cbA1std, cbA1rpt, cbA1eng, cbA1jpn};
    // The boxes start 4 pixels past the row caption's natural width.
    const int left = lbQrow->x() + lbQrow->sizeHint().width() + 4;
    const int available = GroupBox3->width() - left - 4;
    const auto captionsWidth = [&] {
        int sum = 0;
        for (const QCheckBox* box : question)
            sum += box->sizeHint().width();
        return sum;
    };
    const int total = captionsWidth();
    // Six captions need five 4-pixel gaps; when they don't fit, the group is widened to fit them
    // exactly and the function runs again. With left 40 and total 250 the width becomes 314,
    // available is 270, and the second pass has a gap of (270 - 250) / 5 = 4.
    if (total + 5 * 4 > available) { // six captions to a row: the group widens to hold them
        GroupBox3->resize(left + total + 5 * 4 + 4, GroupBox3->height());
        return arrangeKindRows();
    }
    // The leftover width is split over five gaps; the remainder of the integer division stays at
    // the right.
    const int gap = std::max(0, (available - total) / 5);
    int x = left;
    for (int i = 0; i < 6; ++i) {
        // Clipped at the group's inner edge.
        const int width = std::min(question[i]->sizeHint().width(), GroupBox3->width() - 4 - x);
        question[i]->setGeometry(x, question[i]->y(), width, 20);
        // Each answer box sits under its question box with the same width; dictation has no answer
        // box.
        if (i < 5) answer[i]->setGeometry(x, answer[i]->y(), width, 20);
        x += width + gap;
    }
}

void TvovPlConfig_f::setClusterSource(std::function<int()> clusterCount,
                                      std::function<int()> currentCluster) {
    // Only stored here; they are called each time a cluster is shown or selected, so they report
    // the lesson loaded at that moment.
    clusterCount_ = std::move(clusterCount);
    currentCluster_ = std::move(currentCluster);
}

void TvovPlConfig_f::setClusterTitleSource(std::function<QString(int)> title) {
    clusterTitle_ = std::move(title);
    // Shown right away, so a source set after building takes effect at once.
    showClusterTitle();
}

void TvovPlConfig_f::showClusterTitle() {
    if (!built_) return;
    // Without a count source there are no clusters, and the title is cleared.
    const long long count = clusterCount_ ? clusterCount_() : 0;
    // The box text is one-based; an unreadable text falls back to 0, giving index -1, which clears
    // the title.
    const long long index = (long long)textToIntOr(edLsnClstNw->text(), 0) - 1;
    if (!clusterTitle_ || index < 0 || index >= count) {
        lbClstTitle->clear();
        lbClstTitle->setToolTip(QString());
        return;
    }
    const QString title = clusterTitle_(int(index)).trimmed();
    // The box "2" with the title "Intro" shows "2: Intro"; a blank title shows "構成 2".
    const QString text = title.isEmpty() ? QStringLiteral("構成 %1").arg(index + 1)
                                         : QStringLiteral("%1: %2").arg(index + 1).arg(title);
    lbClstTitle->setText(text);
    lbClstTitle->setToolTip(text);
}

void TvovPlConfig_f::setErrorHandler(std::function<void(const QString&)> handler) {
    errorHandler_ = std::move(handler);
}

void TvovPlConfig_f::reportError(const QString& message) {
    // Without a handler, the error goes to a modal critical message box.
    if (errorHandler_)
        errorHandler_(message);
    else
        QMessageBox::critical(this, QStringLiteral("Saruvok"), message);
}

void TvovPlConfig_f::setEnabled() {
    if (!built_) return;
    // The two exclusive radio buttons enable separate sets of widgets: the random question
    // options, or the ordered lesson's cluster controls.
    const bool random = rbRndQ->isChecked();
    const bool ordered = rbOrdQ->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cbQSnR, cbQclR, cbQphR, cbQcoR, cbQwdR,
                                                      cbQovlp, cbQstd, cbQrpt, cbQeng, cbQjpn, cbQdict,
                                                      cbA1ovlp, cbA1std, cbA1rpt, cbA1eng, cbA1jpn,
                                                      edOvlpStR, edOvlpEdR, rbRndInAll, rbRndInSn})
        w->setEnabled(random);
    for (QWidget* w : std::initializer_list<QWidget*>{lbClst, edLsnClstNw, lbLsnClstCt, btLsnClstUp,
                                                      btLsnClstDw})
        w->setEnabled(ordered);
}

void TvovPlConfig_f::rbOrdQClick() {
    setEnabled();
}
void TvovPlConfig_f::rbRndQClick() {
    setEnabled();
}

void TvovPlConfig_f::setSettings(svk::LessonSettings* settings) {
    // A null pointer falls back to the dialog's own copy.
    settings_ = settings ? settings : &ownSettings_;
    if (built_) showSettings(*settings_);
}

void TvovPlConfig_f::showSettings(const svk::LessonSettings& s) {
    // Builds the controls if needed, since every line below writes to them.
    ensureControls();
    (s.random() ? rbRndQ : rbOrdQ)->setChecked(true);
    (s.guideInJapanese() ? rbGuideJpn : rbGuideEng)->setChecked(true);
    cbNextAndGuide->setChecked(s.nextAndGuide);
    cbGuideAndQ->setChecked(s.guideAndQ);
    cbNextAndQ->setChecked(s.nextAndQ);
    cbQandA->setChecked(s.qAndA);
    cbNotAndAgain->setChecked(s.notAndAgain);
    cbOkAndNext->setChecked(s.okAndNext);
    const auto showParts = [](const svk::QuizParts& p, QCheckBox* overlap, QCheckBox* normal,
                              QCheckBox* silent, QCheckBox* english, QCheckBox* japanese) {
        overlap->setChecked(p.overlap);
        normal->setChecked(p.normal);
        silent->setChecked(p.silent);
        english->setChecked(p.english);
        japanese->setChecked(p.japanese);
    };
    showParts(s.question, cbQovlp, cbQstd, cbQrpt, cbQeng, cbQjpn);
    showParts(s.answer, cbA1ovlp, cbA1std, cbA1rpt, cbA1eng, cbA1jpn);
    cbQdict->setChecked(s.dictation);
    gbDrillSpeed->showSettings(s);
    cbQSnR->setChecked(s.kinds.sentence);
    cbQclR->setChecked(s.kinds.clause);
    cbQphR->setChecked(s.kinds.phrase);
    cbQcoR->setChecked(s.kinds.collocation);
    cbQwdR->setChecked(s.kinds.word);
    (s.range == svk::RandomRange::All ? rbRndInAll : rbRndInSn)->setChecked(true);
    edOvlpStR->setText(QString::fromStdString(s.overlapMin.text()));
    edOvlpEdR->setText(QString::fromStdString(s.overlapMax.text()));
    // Called directly because setChecked on an already-checked radio emits no toggled, and the
    // enabled state must still follow the settings.
    setEnabled();
}

svk::LessonSettings TvovPlConfig_f::editedSettings() const {
    // An unbuilt dialog has nothing edited.
    if (!built_) return *settings_;
    // Starts from a default LessonSettings; the shown fields are filled from their controls, and
    // gbDrillSpeed writes its own part.
    svk::LessonSettings s;
    s.order = rbRndQ->isChecked() ? svk::LessonOrder::Random : svk::LessonOrder::Ordered;
    s.guideLanguage =
        rbGuideJpn->isChecked() ? svk::GuideLanguage::Japanese : svk::GuideLanguage::English;
    s.nextAndGuide = cbNextAndGuide->isChecked();
    s.guideAndQ = cbGuideAndQ->isChecked();
    s.nextAndQ = cbNextAndQ->isChecked();
    s.qAndA = cbQandA->isChecked();
    s.notAndAgain = cbNotAndAgain->isChecked();
    s.okAndNext = cbOkAndNext->isChecked();
    const auto readParts = [](QCheckBox* overlap, QCheckBox* normal, QCheckBox* silent,
                              QCheckBox* english, QCheckBox* japanese) {
        return svk::QuizParts{overlap->isChecked(), normal->isChecked(), silent->isChecked(),
                              english->isChecked(), japanese->isChecked()};
    };
    s.question = readParts(cbQovlp, cbQstd, cbQrpt, cbQeng, cbQjpn);
    s.answer = readParts(cbA1ovlp, cbA1std, cbA1rpt, cbA1eng, cbA1jpn);
    s.dictation = cbQdict->isChecked();
    gbDrillSpeed->applyTo(s);
    s.kinds = {cbQSnR->isChecked(), cbQclR->isChecked(), cbQphR->isChecked(), cbQcoR->isChecked(),
               cbQwdR->isChecked()};
    // Any state other than in-sentence is stored as All.
    s.range = rbRndInSn->isChecked() ? svk::RandomRange::InSentence : svk::RandomRange::All;
    s.overlapMin = edOvlpStR->text().toStdString();
    s.overlapMax = edOvlpEdR->text().toStdString();
    return s;
}

// Reads all three groups from the store into the pointed-to values; lesson values start from a
// default LessonSettings rather than the current ones, and without a store nothing changes.
void TvovPlConfig_f::getLastConf() {
    if (!store_) return;
    *settings_ = svk::readLessonSettings(*store_, svk::LessonSettings{});
    *recording_ = svk::readRecordingSettings(*store_);
    *loop_ = svk::readLoopSettings(*store_);
    if (!built_) return; // the controls show them when they are made
    showSettings(*settings_);
    showRecordingSettings(*recording_);
    gbLoop->showSettings(*loop_);
}

void TvovPlConfig_f::saveLastConf() {
    // Only the lesson settings are written here; saveRecordingConf and saveLoopConf write the
    // others.
    if (!store_) return;
    svk::writeLessonSettings(*store_, *settings_);
}

void TvovPlConfig_f::setClusterBox(const std::string& number, const std::string& countLabel) {
    // The label is kept even while unbuilt, and buildControls shows it.
    clusterCountLabel_ = QString::fromStdString(countLabel);
    if (built_) lbLsnClstCt->setText(clusterCountLabel_);
    setClusterBoxText(QString::fromStdString(number));
    showClusterTitle();
}

void TvovPlConfig_f::showCluster(int currentIndex, int clusterCount) {
    // showCluster(2, 7) sets the count label to "/7" and the box to "3".
    clusterCountLabel_ = QStringLiteral("/%1").arg(clusterCount);
    if (built_) lbLsnClstCt->setText(clusterCountLabel_);
    setClusterBoxText(QString::number(currentIndex + 1));
    showClusterTitle();
}

// The cluster buttons and box. With no lesson loaded there is no cluster to select: they do
// nothing rather than hand the runner an index of -1.
void TvovPlConfig_f::btLsnClstDwClick() {
    const long long count = clusterCount_ ? clusterCount_() : 0;
    if (count <= 0) return;
    // The box's one-based number becomes zero-based d; an unreadable text falls back to 1, so d is
    // 0 and the first cluster is chosen.
    const long long d = (long long)textToIntOr(clusterBoxText(), 1) - 1;
    // One step back: "3" gives d 2 and index 1; d at or below 0 stays at the first cluster, and d
    // past the end goes to the last.
    const long long index = d <= 0 ? 0 : d > count - 1 ? count - 1 : d - 1;
    // Without pProc, nothing is selected.
    if (pProc) pProc(int(index));
}

void TvovPlConfig_f::btLsnClstUpClick() {
    const long long count = clusterCount_ ? clusterCount_() : 0;
    if (count <= 0) return;
    // An unreadable text falls back to the count, so d is count - 1 and the last cluster is
    // chosen.
    const long long d = (long long)textToIntOr(clusterBoxText(), int(count)) - 1;
    // One step forward: with 5 clusters "3" gives d 2 and index 3; at or past the last, it stays
    // at the last.
    const long long index = d < 0 ? 0 : d >= count - 1 ? count - 1 : d + 1;
    // The box is set to currentCluster_'s one-based number before the new index goes to pProc.
    if (currentCluster_) setClusterBoxText(QString::number(currentCluster_() + 1));
    if (pProc) pProc(int(index));
}

void TvovPlConfig_f::edLsnClstNwChange() {
    const long long count = clusterCount_ ? clusterCount_() : 0;
    if (count <= 0) return;
    // An unreadable text falls back to the count and so to the last cluster; with 4 clusters "9"
    // gives 3 and "0" gives 0 after the clamp.
    const long long read = (long long)textToIntOr(clusterBoxText(), int(count)) - 1;
    const long long index = std::clamp(read, 0LL, count - 1);
    // The box is set to currentCluster_'s one-based number before pProc gets the clamped index.
    if (currentCluster_) setClusterBoxText(QString::number(currentCluster_() + 1));
    if (pProc) pProc(int(index));
}

void TvovPlConfig_f::btCloseClick() {
    // Closing goes through done, so the edits are taken and saved.
    done(QDialog::Accepted);
}

void TvovPlConfig_f::done(int result) {
    ensureControls(); // closed before it was shown: the edits are the settings as they are
    *settings_ = editedSettings(); // the learner's edits become the drill's settings
    *recording_ = editedRecordingSettings();
    // Stays empty unless the speeds text could not be parsed.
    QString loopProblem;
    *loop_ = gbLoop->editedSettings(*loop_, loopProblem);
    gbLoop->showSettings(*loop_); // speeds that could not be read show what is kept
    try {
        // Saved in order; a throw from one write skips the writes after it, and its message goes
        // to reportError.
        saveLastConf();
        saveRecordingConf();
        saveLoopConf();
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    }
    // The loop problem is reported after any store error, and the dialog still closes.
    if (!loopProblem.isEmpty()) reportError(loopProblem);
    QDialog::done(result);
    // onClosed runs only after QDialog::done has finished.
    if (onClosed) onClosed();
}
