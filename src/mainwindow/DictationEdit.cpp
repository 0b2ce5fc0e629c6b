// Telling the learner's Enter from the input method's.
#include "mainwindow/DictationEdit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace {

// An Enter this soon after a commit is the keystroke that made the commit.
constexpr qint64 kSameKeystrokeMs = 100;

} // namespace

DictationEdit::DictationEdit(QWidget* parent) : QLineEdit(parent) {
    setAttribute(Qt::WA_InputMethodEnabled, true);
}

void DictationEdit::inputMethodEvent(QInputMethodEvent* e) {
    composing_ = !e->preeditString().isEmpty();
    if (!composing_ && !e->commitString().isEmpty()) {
        committed_ = true;
        sinceCommit_.start();
    }
    QLineEdit::inputMethodEvent(e);
}

void DictationEdit::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (!enter) {
        committed_ = false;
        QLineEdit::keyPressEvent(e);
        return;
    }
    e->accept();
    const bool endsConversion =
        composing_ || (committed_ && sinceCommit_.elapsed() < kSameKeystrokeMs);
    committed_ = false;
    // A held Enter would check again and again.
    if (endsConversion || e->isAutoRepeat()) return;
    if (onEnter) onEnter();
}
