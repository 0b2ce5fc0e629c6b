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

QString fromLesson(const std::string& s) {
    return QString::fromStdString(svk::cp932ToUtf8(s));
}

// Lets `[` and `]` reach the speed shortcuts while a number box has the
// focus: the boxes take no brackets anyway.
class SpeedKeysThrough : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::ShortcutOverride) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        return key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight;
    }
};

double clampPercent(double p) {
    if (!(p >= 0.0)) return 0.0; // below 0, and not a number
    return p > 100.0 ? 100.0 : p;
}

} // namespace

QString formatOverlap(double percent) {
    char text[64];
    std::snprintf(text, sizeof text, "%3.1f", percent);
    return QString::fromLatin1(text);
}

QString stretchFailureText(const QString& detail) {
    return QStringLiteral("この速さの音を作れなかったため、元の速さで再生しました。\n") + detail;
}

QString speedCaption(double speed) {
    return QStringLiteral("速さ %1×").arg(svk::quantizeSpeed(speed), 0, 'f', 2);
}

TElementPanel::TElementPanel(TWavOut& window, TDorBase& model, svk::RunnerPlayer& player)
    : w_(window), m_(model), player_(player), core_(model) {
    struct Row {
        int32_t type;
        QPushButton *dec, *play, *inc;
    };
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
    QObject::connect(w_.cbPlayOverlap, &QCheckBox::clicked, &w_,
                     [this](bool on) { m_.EOvlpFlg = on; });
    loop_ = std::make_unique<TPanelLoop>(w_, m_, *this);
    setUpSpeed();
}

void TElementPanel::setUpSpeed() {
    core_.setStretchPort(&stretchPort_);
    core_.onStretchFailure = [this](const std::string& why) {
        w_.reportError(stretchFailureText(QString::fromStdString(why)));
    };
    const struct {
        int key, direction;
        QPushButton* button;
    } steps[] = {{Qt::Key_BracketLeft, -1, w_.btSpeedDown},
                 {Qt::Key_BracketRight, +1, w_.btSpeedUp}};
    auto* through = new SpeedKeysThrough(&w_);
    for (QLineEdit* box : {w_.edSnNo, w_.edClNo, w_.edPhNo, w_.edCoNo, w_.edWdNo, w_.edEOvlp})
        box->installEventFilter(through);
    for (const auto& s : steps) {
        const int d = s.direction;
        auto* shortcut = new QShortcut(QKeySequence(s.key), &w_);
        QObject::connect(shortcut, &QShortcut::activated, &w_,
                         [this, d] { w_.runGuarded([&] { speedStepClick(d); }); });
        QObject::connect(s.button, &QPushButton::clicked, &w_,
                         [this, d] { w_.runGuarded([&] { speedStepClick(d); }); });
    }
    setSpeed(1.0);
}

void TElementPanel::setSpeed(double speed) {
    core_.setSpeed(speed);
    w_.lbSpeed->setText(speedCaption(core_.speed()));
}

void TElementPanel::speedStepClick(int direction) {
    setSpeed(svk::stepSpeed(core_.speed(), direction));
}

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

int32_t TElementPanel::boxNumber(int32_t type) const {
    QLineEdit* box = boxOf(type);
    if (!box) return 0;
    // An empty box: nothing of the kind chosen yet, so "＋" gives the first.
    if (box->text().trimmed().isEmpty()) return 0;
    bool ok = false;
    const int n = box->text().trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error("番号の欄には半角の数字を入力してください。\n'" +
                                 box->text().toStdString() + "' is not a valid integer value");
    return n;
}

void TElementPanel::setOverlap(bool enabled, double percent) {
    core_.setOverlap(enabled, percent);
    w_.cbPlayOverlap->setChecked(core_.overlapChecked());
    if (enabled) w_.edEOvlp->setText(QString::fromStdString(core_.overlapText()));
}

void TElementPanel::selectElement(int32_t tp, int32_t no) {
    core_.selectElement(tp, no);
    if (core_.showable(tp, no)) radioOf(tp)->setChecked(true);
    showElementNos();
}

void TElementPanel::showElementNos() {
    auto show = [this](int32_t type, int32_t cur) {
        const bool in = cur >= 0 && cur < countOf(type);
        boxOf(type)->setText(in ? QString::number(cur + 1) : QString());
    };
    show(6, m_.crESnNo());
    show(5, m_.crEClNo());
    show(4, m_.crEPhNo());
    show(3, m_.crECoNo());
    show(2, m_.crEWdNo());
}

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
    w_.edElmText->setText(e.isEmpty() || j.isEmpty() ? e + j : e + QStringLiteral(" / ") + j);
    w_.edElmText->setCursorPosition(0);
}

void TElementPanel::selectPlayElement(int32_t type, int32_t index) {
    selectElement(type, index);
    const double p = textToReal(w_.edEOvlp->text().toStdString(), 0.0);
    setOverlap(w_.cbPlayOverlap->isChecked(), p);
    playElement();
}

void TElementPanel::playElement() {
    const std::string refused = core_.playCurrent(player_);
    if (!refused.empty()) // too long to play: said, nothing allocated
        w_.reportError(soundTooLongText(QString::fromStdString(refused)));
}

int TElementPanel::loopRoundPercent() const {
    // A stepped loop plays each round at its own speed; a plain one (every
    // round at 1.0) keeps the speed the learner set with [ and ].
    const auto& speeds = loop_->settings().speeds;
    const bool stepped =
        std::any_of(speeds.begin(), speeds.end(), [](double s) { return s != 1.0; });
    return svk::speedPercent(stepped ? roundSpeed_ : core_.speed());
}

bool TElementPanel::playLoopElement() {
    const std::string refused =
        core_.playCurrentAt(player_, loopRoundPercent(), svk::kFlagPanelPlay | svk::kFlagLoopRound);
    if (refused.empty()) return true;
    w_.reportError(soundTooLongText(QString::fromStdString(refused)));
    return false;
}

bool TElementPanel::playLoopSpan(const svk::RecordingSpan& span) {
    return core_.playSpanAt(player_, span, loopRoundPercent(),
                            svk::kFlagPanelPlay | svk::kFlagLoopRound);
}

int32_t TElementPanel::checkedElementType() const {
    if (w_.rbWord->isChecked()) return 2;
    if (w_.rbCollocation->isChecked()) return 3;
    if (w_.rbPhrase->isChecked()) return 4;
    if (w_.rbClause->isChecked()) return 5;
    if (w_.rbSentence->isChecked()) return 6;
    return 0;
}

int32_t TElementPanel::enteredElementNo() const {
    const int32_t t = checkedElementType();
    if (t == 0) return 0;
    return boxNumber(t) - 1;
}

void TElementPanel::playEnteredElement() {
    selectPlayElement(checkedElementType(), enteredElementNo());
}

void TElementPanel::decClick(int32_t type) {
    const int32_t n = boxNumber(type);
    if (n >= 2) showElement(type, n - 2);
}

void TElementPanel::incClick(int32_t type) {
    const int32_t n = boxNumber(type);
    if (n < countOf(type)) showElement(type, n);
}

void TElementPanel::playClick(int32_t type) {
    const int32_t i = boxNumber(type) - 1;
    if (i >= 0 && i < countOf(type)) showElement(type, i);
}

void TElementPanel::overlapStepClick(double step) {
    // A box that holds no number steps from 0.
    const double p = clampPercent(textToReal(w_.edEOvlp->text().toStdString(), 0.0) + step);
    w_.edEOvlp->setText(formatOverlap(p));
    setOverlap(w_.cbPlayOverlap->isChecked(), p);
    playEnteredElement();
}
