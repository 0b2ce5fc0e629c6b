// The loop row of the element panel (see PanelLoop.h).
#include "mainwindow/PanelLoop.h"

#include "mainwindow/ElementPanel.h"
#include "mainwindow/MainWindow.h"
#include "model/ElementCount.h"

#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include <stdexcept>

namespace {

// This makes a W as a child of parent, gives it the object name, and places it at an absolute
// position in panel pixels.
template <class W> W* placed(QWidget* parent, const char* name, int l, int t, int w, int h) {
    auto* x = new W(parent);
    x->setObjectName(QString::fromLatin1(name));
    x->setGeometry(l, t, w, h);
    return x;
}

// Buttons have a fixed height of 22 pixels. With Qt::TabFocus they take the focus only by Tab, so
// a click leaves the focus where it was.
QPushButton* placedButton(QWidget* parent, const char* name, const QString& caption, int l, int t,
                          int w) {
    auto* b = placed<QPushButton>(parent, name, l, t, w, 22);
    b->setText(caption);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// btLoop swaps between these two captions in showState while a loop runs.
const QString kLoopCaption = QStringLiteral("繰り返し (L)");
const QString kStopCaption = QStringLiteral("停止 (Esc)");

// Seconds as the A and B boxes show them.
QString secondsText(double s) {
    return QString::number(s, 'f', 2);
}

// The recording's length is its source bytes over the average byte rate, e.g. 882000 bytes at
// 176400 bytes per second gives 5.0 s. A zero rate gives 0 instead of dividing by zero.
double recordingSeconds(const TDorBase& m) {
    const uint32_t rate = m.getDataFormat.nAvgBytesPerSec;
    return rate ? double(m.SourceBytes) / rate : 0.0;
}

} // namespace

// The runner gets five ports: play one round at a speed, start the pause timer for some
// milliseconds, stop that timer, stop the loop's sound, and refresh the row. loop_ is declared
// last, so the panel and timer it drives are built before it.
TPanelLoop::TPanelLoop(TWavOut& window, TDorBase& model, TElementPanel& panel)
    : w_(window), m_(model), panel_(panel),
      loop_(svk::LoopPorts{[this](double speed) { return playRound(speed); },
                           [this](int ms) { pause_.start(ms); }, [this] { pause_.stop(); },
                           [this] { panel_.stopLoopSound(); }, [this] { showState(); }}) {
    // Each pause is one wait. Its timeout tells the runner the pause is over, guarded so an
    // exception shows as an error box.
    pause_.setSingleShot(true);
    QObject::connect(&pause_, &QTimer::timeout, &w_,
                     [this] { w_.runGuarded([&] { loop_.pauseOver(); }); });
}

void TPanelLoop::buildRow(QWidget* p) {
    // The top of the whole row in the panel; every control below shares it.
    const int t = 118;
    btLoop = placedButton(p, "btLoop", kLoopCaption, 6, t, 88);
    btLoop->setToolTip(
        QStringLiteral("選んだ要素を設定の回数だけ繰り返し再生します。Esc で止まります。"));
    lbA = placed<QLabel>(p, "lbLoopA", 98, t, 12, 22);
    lbA->setText(QStringLiteral("A"));
    edA = placed<QLineEdit>(p, "edLoopA", 110, t, 40, 22);
    edA->setPlaceholderText(QStringLiteral("秒"));
    edA->setToolTip(QStringLiteral("A-B 繰り返しの始め (録音の先頭からの秒数)"));
    btA = placedButton(p, "btLoopA", QStringLiteral("始め"), 152, t, 34);
    btA->setToolTip(QStringLiteral("今の要素の始まりを A にします"));
    lbB = placed<QLabel>(p, "lbLoopB", 190, t, 12, 22);
    lbB->setText(QStringLiteral("B"));
    edB = placed<QLineEdit>(p, "edLoopB", 202, t, 40, 22);
    edB->setPlaceholderText(QStringLiteral("秒"));
    edB->setToolTip(QStringLiteral("A-B 繰り返しの終わり (録音の先頭からの秒数)"));
    btB = placedButton(p, "btLoopB", QStringLiteral("終わり"), 244, t, 44);
    btB->setToolTip(QStringLiteral("今の要素の終わりを B にします"));
    btLoopAB = placedButton(p, "btLoopAB", QStringLiteral("A-B 繰り返し (K)"), 292, t, 100);
    btLoopAB->setToolTip(
        QStringLiteral("録音の A から B までを繰り返し再生します。Esc で止まります。"));
    lbState = placed<QLabel>(p, "lbLoopState", 396, t, 94, 22);
    // The keys belong to the panel: they work while it is open, and a box
    // the learner types into keeps its letters.
    for (QPushButton* b : {btLoop, btLoopAB}) {
        // L clicks btLoop and K clicks btLoopAB, so a key and a mouse press take the same path.
        auto* key = new QShortcut(QKeySequence(b == btLoop ? Qt::Key_L : Qt::Key_K), p);
        QObject::connect(key, &QShortcut::activated, b, &QPushButton::click);
    }
    QObject::connect(btLoop, &QPushButton::clicked, &w_, [this] {
        // The button toggles: while a loop runs it stops it, otherwise it starts an element loop.
        // void() makes both branches of ?: void.
        w_.runGuarded([&] { loop_.running() ? void(stop()) : loopElement(); });
    });
    QObject::connect(btLoopAB, &QPushButton::clicked, &w_,
                     [this] { w_.runGuarded([&] { loopSpan(); }); });
    QObject::connect(btA, &QPushButton::clicked, &w_,
                     [this] { w_.runGuarded([&] { setAFromElement(); }); });
    QObject::connect(btB, &QPushButton::clicked, &w_,
                     [this] { w_.runGuarded([&] { setBFromElement(); }); });
    // Enter in a time box loops the stretch, as Enter in a number box plays.
    QObject::connect(edA, &QLineEdit::returnPressed, btLoopAB, &QPushButton::click);
    QObject::connect(edB, &QLineEdit::returnPressed, btLoopAB, &QPushButton::click);
    // This gives the row its captions before any loop has run.
    showState();
}

void TPanelLoop::loopElement() {
    // With no played element in the table, or an announcement, the element is taken from the
    // ticked kind and its number box. A number below zero or at or past that kind's count throws,
    // and runGuarded shows the message.
    if (!svk::elementInTable(m_, m_.crWPStp(), m_.crWPSno()) || m_.crWPStp() == kTypeAnnounce) {
        // Nothing played yet: the element whose number the ticked kind's box holds.
        const int32_t type = panel_.checkedElementType(), no = panel_.enteredElementNo();
        if (no < 0 || no >= panel_.countOf(type))
            throw std::runtime_error("繰り返す要素を先に選んでください。\nNo element is chosen.");
        panel_.selectElement(type, no);
    }
    // With spanLoop_ false, playRound plays the panel's element rather than the A-B span.
    spanLoop_ = false;
    loop_.start(settings_);
}

void TPanelLoop::loopSpan() {
    const std::optional<svk::RecordingSpan> span = typedSpan();
    // typedSpan has already shown what is wrong, so the press just ends here.
    if (!span) return;
    spanLoop_ = true;
    // The span is kept, so editing the boxes during the loop does not change the rounds.
    span_ = *span;
    loop_.start(settings_);
}

std::optional<svk::RecordingSpan> TPanelLoop::typedSpan() const {
    // Building the panel's controls here ensures edA and edB exist even when this runs while the
    // panel is folded.
    w_.ensureElementPanel(); // the A and B boxes
    const auto seconds = [](QLineEdit* box, const char* name) {
        bool ok = false;
        // Blanks around the number are allowed. An empty box or text that is not a number throws
        // with the text quoted.
        const double s = box->text().trimmed().toDouble(&ok);
        if (!ok)
            throw std::runtime_error(
                std::string(name) + " には録音の先頭からの秒数を半角の数字で入力してください。\n'" +
                box->text().toStdString() + "' is not a number of seconds");
        return s;
    };
    const double a = seconds(edA, "A"), b = seconds(edB, "B");
    const auto span = svk::recordingSpan(a, b, m_.getDataFormat, m_.SourceBytes);
    // No span, or no loaded sound, is reported together with the recording's length, e.g.
    // "recording 5.00 s", and nothing is returned.
    if (!span || !m_.pSource) {
        const QString length = secondsText(recordingSeconds(m_));
        w_.reportError(QStringLiteral("A から B までに再生できる音がありません。B は A より後で、"
                                      "録音 (%1 秒) の中に重なるようにしてください。\n"
                                      "Empty A-B span: A=%2 s, B=%3 s, recording %1 s")
                           .arg(length, secondsText(a), secondsText(b)));
        return std::nullopt;
    }
    return span;
}

std::optional<double> TPanelLoop::elementTime(bool end) const {
    const int32_t tp = m_.crWPStp(), no = m_.crWPSno();
    // Only kinds in the range from word to sentence, with their number inside that kind's table,
    // give a time.
    if (tp < kTypeWord || tp > kTypeSentence || !svk::elementInTable(m_, tp, no)) {
        w_.reportError(
            QStringLiteral("先にパネルで要素を再生してください。その要素の%1を%2にします。\n"
                           "No element is chosen in the panel.")
                .arg(end ? QStringLiteral("終わり") : QStringLiteral("始まり"),
                     end ? QStringLiteral("B") : QStringLiteral("A")));
        return std::nullopt;
    }
    const Element& e = m_.elements(tp)[static_cast<size_t>(no)];
    // St and Ed are the element's start and end in seconds.
    return end ? e.Ed : e.St;
}

void TPanelLoop::setAFromElement() {
    w_.ensureElementPanel();
    // The box changes only when there is an element; otherwise elementTime has already said why.
    if (const auto s = elementTime(false)) edA->setText(secondsText(*s));
}

void TPanelLoop::setBFromElement() {
    w_.ensureElementPanel();
    if (const auto s = elementTime(true)) edB->setText(secondsText(*s));
}

bool TPanelLoop::stop() {
    return loop_.stop();
}

// A play request without the loop-round flag, such as the drill playing something else, interrupts
// the running loop.
void TPanelLoop::soundRequested(int32_t flags) {
    if (!(flags & svk::kFlagLoopRound)) loop_.interrupted();
}

bool TPanelLoop::playRound(double speed) {
    // The round's speed is set on the panel before the sound is asked for. The result tells the
    // runner whether it played.
    panel_.applyRoundSpeed(speed);
    return spanLoop_ ? panel_.playLoopSpan(span_) : panel_.playLoopElement();
}

void TPanelLoop::showState() {
    // Before buildRow the controls are null, and only the runner keeps the state.
    if (!btLoop) return;
    btLoop->setText(loop_.running() ? kStopCaption : kLoopCaption);
    lbState->setText(loopStateText(loop_));
}

// A rounds() of zero means a loop that runs until stopped. round() counts from zero, so it is
// shown plus one: with rounds 3, round 1 and speed 0.75 this gives "2/3回 0.75×", and while pausing
// "休み→2/3回".
QString loopStateText(const svk::LoopRunner& loop) {
    if (!loop.running()) return {};
    const QString round = loop.rounds() > 0
                              ? QStringLiteral("%1/%2回").arg(loop.round() + 1).arg(loop.rounds())
                              : QStringLiteral("%1回目").arg(loop.round() + 1);
    // In the pause the round to come is shown after the pause's mark; its
    // speed shows when it plays.
    if (loop.phase() == svk::LoopRunner::Phase::Pausing) return QStringLiteral("休み→") + round;
    return round + QLatin1Char(' ') + QString::number(loop.speed(), 'f', 2) + QStringLiteral("×");
}
