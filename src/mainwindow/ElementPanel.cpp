// The element play panel (see ElementPanel.h).
#include "mainwindow/ElementPanel.h"

#include "mainwindow/MainWindow.h"
#include "mainwindow/PlayerCore.h"
#include "model/Cp932.h"
#include "model/ElementCount.h"
#include "runner/PlaybackSpeed.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Lesson text is held in CP932 and is converted to UTF-8 before Qt reads it.
QString fromLesson(const std::string& s) {
    return QString::fromStdString(svk::cp932ToUtf8(s));
}

// Lets `[` and `]` reach the speed shortcuts while a number box has the
// focus: the boxes take no brackets anyway.
class SpeedKeysThrough : public QObject {
public:
    using QObject::QObject;
    // Swallowing the ShortcutOverride for `[` and `]` keeps the line edit from claiming those
    // keys, so the window's speed shortcuts fire. Every other event and key passes on untouched.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::ShortcutOverride) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        return key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight;
    }
};

// `!(p >= 0.0)` is also true for NaN, so a NaN becomes 0. Example: 120 becomes 100, and -5 becomes
// 0.
double clampPercent(double p) {
    if (!(p >= 0.0)) return 0.0; // below 0, and not a number
    return p > 100.0 ? 100.0 : p;
}

} // namespace

// Uses one decimal place: 55 gives "55.0" and 100 gives "100.0". The digits are ASCII, so Latin-1
// reads them.
QString formatOverlap(double percent) {
    char text[64];
    std::snprintf(text, sizeof text, "%3.1f", percent);
    return QString::fromLatin1(text);
}

QString stretchFailureText(const QString& detail) {
    return QStringLiteral("この速さの音を作れなかったため、元の速さで再生しました。\n") + detail;
}

// The speed is quantized first and then shown with two decimals, so 1.0 reads 「速さ 1.00×」.
QString speedCaption(double speed) {
    return QStringLiteral("速さ %1×").arg(svk::quantizeSpeed(speed), 0, 'f', 2);
}

// `loop_` must exist before `controlsBuilt`, which calls `buildRow` on it. Registering
// `onElementPanelBuilt` lets the controls be wired whenever they are made; if they already exist,
// they are wired now.
TElementPanel::TElementPanel(TWavOut& window, TDorBase& model, svk::RunnerPlayer& player)
    : w_(window), m_(model), player_(player), core_(model) {
    loop_ = std::make_unique<TPanelLoop>(w_, m_, *this);
    setUpSpeed();
    w_.onElementPanelBuilt = [this] { controlsBuilt(); };
    if (w_.hasElementPanel()) controlsBuilt();
}

// Clears the callback, so the window does not call into a destroyed panel.
TElementPanel::~TElementPanel() {
    w_.onElementPanelBuilt = {};
}

bool TElementPanel::built() const {
    return w_.hasElementPanel();
}

void TElementPanel::controlsBuilt() {
    // What the panel would have shown since the start, before anything is wired.
    radioOf(checkedType_)->setChecked(true);
    showElementNos();
    w_.cbPlayOverlap->setChecked(overlapTicked_);
    w_.edEOvlp->setText(overlapBox_);
    w_.edElmText->setText(elementText_);
    w_.edElmText->setCursorPosition(0);
    w_.edLoadedFlnm->setText(loadedFile_);
    w_.lbSpeed->setText(speedCaption(core_.speed()));

    struct Row {
        int32_t type;
        QPushButton *dec, *play, *inc;
    };
    // Each row pairs a type code (6 sentence down to 2 word) with its minus, play and plus
    // buttons. `t` is captured by value, so each connection keeps its own type, and every click
    // runs through `w_.runGuarded`.
    const Row rows[] = {
        {6, w_.btSnNoDec, w_.btSnNoPlay, w_.btSnNoInc},
        {5, w_.btClNoDec, w_.btClNoPlay, w_.btClNoInc},
        {4, w_.btPhNoDec, w_.btPhNoPlay, w_.btPhNoInc},
        {3, w_.btCoNoDec, w_.btCoNoPlay, w_.btCoNoInc},
        {2, w_.btWdNoDec, w_.btWdNoPlay, w_.btWdNoInc},
    };
    for (const Row& r : rows) {
        const int32_t t = r.type;
        QObject::connect(r.dec, &QPushButton::clicked, &w_,
                         [this, t] { w_.runGuarded([&] { decClick(t); }); });
        QObject::connect(r.play, &QPushButton::clicked, &w_,
                         [this, t] { w_.runGuarded([&] { playClick(t); }); });
        QObject::connect(r.inc, &QPushButton::clicked, &w_,
                         [this, t] { w_.runGuarded([&] { incClick(t); }); });
    }
    QObject::connect(w_.btEOverUp, &QPushButton::clicked, &w_,
                     [this] { w_.runGuarded([&] { overlapStepClick(20.0); }); });
    QObject::connect(w_.btEOverDw, &QPushButton::clicked, &w_,
                     [this] { w_.runGuarded([&] { overlapStepClick(-20.0); }); });
    QObject::connect(w_.btEOverPlay, &QPushButton::clicked, &w_,
                     [this] { w_.runGuarded([&] { overlapStepClick(0.0); }); });
    // Ticking the box writes the model's `EOvlpFlg` straight away; `overlapTicked` reads the box
    // itself.
    QObject::connect(w_.cbPlayOverlap, &QCheckBox::clicked, &w_,
                     [this](bool on) { m_.EOvlpFlg = on; });
    // One filter, owned by `PanelOption`, serves all six number boxes.
    auto* through = new SpeedKeysThrough(w_.PanelOption);
    for (QLineEdit* box : {w_.edSnNo, w_.edClNo, w_.edPhNo, w_.edCoNo, w_.edWdNo, w_.edEOvlp})
        box->installEventFilter(through);
    // The buttons step the speed by the same -1 and +1 as the `[` and `]` shortcuts.
    for (const auto& [button, d] : {std::pair{w_.btSpeedDown, -1}, std::pair{w_.btSpeedUp, +1}})
        QObject::connect(button, &QPushButton::clicked, &w_,
                         [this, d] { w_.runGuarded([&] { speedStepClick(d); }); });
    loop_->buildRow(w_.PanelOption);
}

// The shortcuts belong to the window, not the panel, so they work before the controls are built.
// `setSpeed(1.0)` writes the caption only if the controls exist; otherwise `controlsBuilt` writes
// it later.
void TElementPanel::setUpSpeed() {
    core_.setStretchPort(&stretchPort_);
    core_.onStretchFailure = [this](const std::string& why) {
        w_.reportError(stretchFailureText(QString::fromStdString(why)));
    };
    // The keys are the window's: they step the speed with the panel folded.
    for (const auto& [key, d] :
         {std::pair{Qt::Key_BracketLeft, -1}, std::pair{Qt::Key_BracketRight, +1}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), &w_);
        QObject::connect(shortcut, &QShortcut::activated, &w_,
                         [this, d] { w_.runGuarded([&] { speedStepClick(d); }); });
    }
    setSpeed(1.0);
}

// The caption shows `core_.speed()` after the call, that is, the value the core kept rather than
// the argument.
void TElementPanel::setSpeed(double speed) {
    core_.setSpeed(speed);
    if (built()) w_.lbSpeed->setText(speedCaption(core_.speed()));
}

// The path is kept either way, so controls built later show it.
void TElementPanel::showLoadedFile(const QString& path) {
    loadedFile_ = path;
    if (built()) w_.edLoadedFlnm->setText(path);
}

void TElementPanel::showOverlapPercent(double percent) {
    setOverlapBoxText(formatOverlap(percent));
}

// Each getter and setter goes to the control when it exists and to the held copy otherwise;
// `controlsBuilt` copies the held values into the controls.
QString TElementPanel::overlapBoxText() const {
    return built() ? w_.edEOvlp->text() : overlapBox_;
}

void TElementPanel::setOverlapBoxText(const QString& text) {
    if (built())
        w_.edEOvlp->setText(text);
    else
        overlapBox_ = text;
}

bool TElementPanel::overlapTicked() const {
    return built() ? w_.cbPlayOverlap->isChecked() : overlapTicked_;
}

// Type 2 and any code outside 3 to 6 read the word number; callers check the range first.
int32_t TElementPanel::currentOf(int32_t type) const {
    switch (type) {
    case 6:
        return m_.crESnNo();
    case 5:
        return m_.crEClNo();
    case 4:
        return m_.crEPhNo();
    case 3:
        return m_.crECoNo();
    default:
        return m_.crEWdNo();
    }
}

void TElementPanel::speedStepClick(int direction) {
    setSpeed(svk::stepSpeed(core_.speed(), direction));
}

// Codes outside the range count 0, so the callers' `< countOf` tests fail for them.
int32_t TElementPanel::countOf(int32_t type) const {
    return type >= kTypeWord && type <= kTypeSentence ? svk::elementCount(m_, type) : 0;
}

QLineEdit* TElementPanel::boxOf(int32_t type) const {
    switch (type) {
    case 6:
        return w_.edSnNo;
    case 5:
        return w_.edClNo;
    case 4:
        return w_.edPhNo;
    case 3:
        return w_.edCoNo;
    case 2:
        return w_.edWdNo;
    default:
        return nullptr;
    }
}

QRadioButton* TElementPanel::radioOf(int32_t type) const {
    switch (type) {
    case 6:
        return w_.rbSentence;
    case 5:
        return w_.rbClause;
    case 4:
        return w_.rbPhrase;
    case 3:
        return w_.rbCollocation;
    case 2:
        return w_.rbWord;
    default:
        return nullptr;
    }
}

// Returns a one-based number, with 0 for none. Unbuilt example: current index 4 of 10 gives 5, and
// index -1 gives 0. Built: "12" gives 12, and text that is not a number throws, with the message
// in both Japanese and English. The number is not checked against the count here; callers check
// it.
int32_t TElementPanel::boxNumber(int32_t type) const {
    if (type < kTypeWord || type > kTypeSentence) return 0;
    if (!built()) { // the box holds the current element's number, if any
        const int32_t cur = currentOf(type);
        return cur >= 0 && cur < countOf(type) ? cur + 1 : 0;
    }
    QLineEdit* box = boxOf(type);
    // An empty box: nothing of the kind chosen yet, so "＋" gives the first.
    if (box->text().trimmed().isEmpty()) return 0;
    bool ok = false;
    const int n = box->text().trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error("番号の欄には半角の数字を入力してください。\n'" +
                                 box->text().toStdString() + "' is not a valid integer value");
    return n;
}

// The tick comes from `core_.overlapChecked()`, not from `enabled`. The box text is rewritten only
// when overlap is enabled.
void TElementPanel::setOverlap(bool enabled, double percent) {
    core_.setOverlap(enabled, percent);
    if (built())
        w_.cbPlayOverlap->setChecked(core_.overlapChecked());
    else
        overlapTicked_ = core_.overlapChecked();
    if (enabled) setOverlapBoxText(QString::fromStdString(core_.overlapText()));
}

// The radio follows only when the core accepts the element as showable; the number boxes are
// refreshed in every case.
void TElementPanel::selectElement(int32_t tp, int32_t no) {
    core_.selectElement(tp, no);
    if (core_.showable(tp, no)) {
        if (built())
            radioOf(tp)->setChecked(true);
        else
            checkedType_ = tp;
    }
    showElementNos();
}

// A current index outside 0 to count-1 leaves the box empty.
void TElementPanel::showElementNos() {
    if (!built()) return; // the boxes are filled from the model when they are made
    for (int32_t type = kTypeWord; type <= kTypeSentence; ++type) {
        const int32_t cur = currentOf(type);
        const bool in = cur >= 0 && cur < countOf(type);
        boxOf(type)->setText(in ? QString::number(cur + 1) : QString());
    }
}

// Selects and plays the element first, then stops if it is not showable. The indexing below runs
// only after `showable` accepted this type and index.
void TElementPanel::showElement(int32_t type, int32_t index) {
    selectPlayElement(type, index);
    if (!core_.showable(type, index)) return;
    const auto i = static_cast<size_t>(index);
    const std::string *eng = nullptr, *jpn = nullptr;
    switch (type) {
    case 6:
        eng = &m_.ESn()[i].Eng, jpn = &m_.ESn()[i].Jpn;
        break;
    case 5:
        eng = &m_.ECl()[i].Eng, jpn = &m_.ECl()[i].Jpn;
        break;
    case 4:
        eng = &m_.EPh()[i].Eng, jpn = &m_.EPh()[i].Jpn;
        break;
    case 3:
        eng = &m_.ECo()[i].Eng, jpn = &m_.ECo()[i].Jpn;
        break;
    default:
        eng = &m_.EWd()[i].Eng, jpn = &m_.EWd()[i].Jpn;
        break;
    }
    // The drill's memos belong to the element the drill asks: the panel's
    // element shows its texts in the panel.
    const QString e = fromLesson(*eng).trimmed(), j = fromLesson(*jpn).trimmed();
    // Example: "Hello" and 「こんにちは」 give "Hello / こんにちは"; when either side is empty, the other is
    // shown alone. The text is kept even when unbuilt, so `controlsBuilt` can show it.
    elementText_ = e.isEmpty() || j.isEmpty() ? e + j : e + QStringLiteral(" / ") + j;
    if (!built()) return;
    w_.edElmText->setText(elementText_);
    w_.edElmText->setCursorPosition(0);
}

// The order matters: select the element, push the overlap box and tick as they stand now to the
// core, then play. A box without a number counts as 0.
void TElementPanel::selectPlayElement(int32_t type, int32_t index) {
    selectElement(type, index);
    const double p = textToReal(overlapBoxText().toStdString(), 0.0);
    setOverlap(overlapTicked(), p);
    playElement();
}

void TElementPanel::playElement() {
    const std::string refused = core_.playCurrent(player_);
    if (!refused.empty()) // too long to play: said, nothing allocated
        w_.reportError(soundTooLongText(QString::fromStdString(refused)));
}

// Example: speeds {1.0, 1.0} are plain, so a learner's 1.25 is used; speeds {0.8, 1.0} are
// stepped, so `roundSpeed_` is used.
int TElementPanel::loopRoundPercent() const {
    // A stepped loop plays each round at its own speed; a plain one (every
    // round at 1.0) keeps the speed the learner set with [ and ].
    const auto& speeds = loop_->settings().speeds;
    const bool stepped =
        std::any_of(speeds.begin(), speeds.end(), [](double s) { return s != 1.0; });
    return svk::speedPercent(stepped ? roundSpeed_ : core_.speed());
}

// Returns false when the core refuses the element, after reporting why; the flags mark the play as
// a panel play within a loop round.
bool TElementPanel::playLoopElement() {
    const std::string refused =
        core_.playCurrentAt(player_, loopRoundPercent(), svk::kFlagPanelPlay | svk::kFlagLoopRound);
    if (refused.empty()) return true;
    w_.reportError(soundTooLongText(QString::fromStdString(refused)));
    return false;
}

// Returns the core's own result; unlike `playLoopElement`, this reports nothing itself.
bool TElementPanel::playLoopSpan(const svk::RecordingSpan& span) {
    return core_.playSpanAt(player_, span, loopRoundPercent(),
                            svk::kFlagPanelPlay | svk::kFlagLoopRound);
}

// The radios are checked from word up to sentence; 0 means none is checked.
int32_t TElementPanel::checkedElementType() const {
    if (!built()) return checkedType_;
    if (w_.rbWord->isChecked()) return 2;
    if (w_.rbCollocation->isChecked()) return 3;
    if (w_.rbPhrase->isChecked()) return 4;
    if (w_.rbClause->isChecked()) return 5;
    if (w_.rbSentence->isChecked()) return 6;
    return 0;
}

// Example: phrase checked with box "3" gives index 2, and an empty box gives -1. With no radio
// checked, the result is 0 with type 0.
int32_t TElementPanel::enteredElementNo() const {
    const int32_t t = checkedElementType();
    if (t == 0) return 0;
    return boxNumber(t) - 1;
}

void TElementPanel::playEnteredElement() {
    selectPlayElement(checkedElementType(), enteredElementNo());
}

// Example: box 3 shows index 1, the second element. Box 1 or an empty box does nothing.
void TElementPanel::decClick(int32_t type) {
    const int32_t n = boxNumber(type);
    if (n >= 2) showElement(type, n - 2);
}

// Example: box 3 of 5 shows index 3, the fourth element. An empty box (0) gives the first, and box
// 5 of 5 does nothing.
void TElementPanel::incClick(int32_t type) {
    const int32_t n = boxNumber(type);
    if (n < countOf(type)) showElement(type, n);
}

// Plays the element the box names again, here as index = number - 1.
void TElementPanel::playClick(int32_t type) {
    const int32_t i = boxNumber(type) - 1;
    if (i >= 0 && i < countOf(type)) showElement(type, i);
}

// Example: "35.0" plus 20 gives "55.0", and "90.0" plus 20 is clamped to "100.0". After rewriting
// the box, it plays the element named by the radio and its box.
void TElementPanel::overlapStepClick(double step) {
    // A box that holds no number steps from 0.
    const double p = clampPercent(textToReal(overlapBoxText().toStdString(), 0.0) + step);
    setOverlapBoxText(formatOverlap(p));
    setOverlap(overlapTicked(), p);
    playEnteredElement();
}
