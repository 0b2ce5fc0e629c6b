// The dictation box's widgets and their place over the question memo.
#include "mainwindow/DictationBox.h"

#include "mainwindow/DictationEdit.h"
#include "mainwindow/DictationText.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

DictationBox::DictationBox(QWidget* memo) : QFrame(memo->parentWidget()), memo_(memo) {
    setObjectName("dictationBox");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    edit = new DictationEdit(this);
    edit->setObjectName("edDictation");
    edit->setPlaceholderText(QStringLiteral("ここに入力"));
    edit->onEnter = [this] {
        if (onCheck) onCheck();
    };
    replay = new QPushButton(QStringLiteral("もう一度聞く"), this);
    replay->setObjectName("btDictationReplay");
    replay->setFocusPolicy(Qt::NoFocus); // the focus stays in the typing box
    hint = new QLabel(dictationTypingHint(), this);
    hint->setObjectName("lbDictationHint");
    // A taller window gives the face more room and the memo less width: the
    // hint then takes a second line rather than losing its end.
    hint->setWordWrap(true);
    marks = new QTextBrowser(this);
    marks->setObjectName("mmDictationMarks");
    marks->setFrameShape(QFrame::NoFrame);
    marks->setFocusPolicy(Qt::NoFocus);
    marks->hide();

    // The replay button stands at the right in both states, so the marks
    // keep the memo's whole height for the sentence.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(edit);
    column->addWidget(hint);
    column->addWidget(marks, 1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->addLayout(column, 1);
    row->addWidget(replay, 0, Qt::AlignTop);

    connect(replay, &QPushButton::clicked, this, [this] {
        if (onReplay) onReplay();
    });
    auto* again = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    again->setContext(Qt::WidgetWithChildrenShortcut);
    connect(again, &QShortcut::activated, this, [this] {
        if (onReplay) onReplay();
    });
    memo_->installEventFilter(this);
    hide();
}

void DictationBox::follow() {
    setGeometry(memo_->geometry());
    QFont f = memo_->font();
    edit->setFont(f);
    marks->setFont(f);
    f.setPointSizeF(std::max(7.0, f.pointSizeF() * 0.7));
    hint->setFont(f);
}

bool DictationBox::eventFilter(QObject* watched, QEvent* e) {
    if (watched == memo_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move ||
                             e->type() == QEvent::FontChange))
        follow();
    return QFrame::eventFilter(watched, e);
}

void DictationBox::open() {
    edit->clear();
    edit->setEnabled(true);
    edit->show();
    hint->show();
    marks->hide();
    marks->clear();
    follow();
    show();
    raise();
    edit->setFocus(Qt::OtherFocusReason);
}

QString DictationBox::text() const {
    return edit->text();
}

void DictationBox::showResult(const svk::DictationResult& result, int replays) {
    marks->setHtml(dictationResultHtml(result, replays));
    edit->hide();
    hint->hide();
    marks->show();
    if (edit->hasFocus()) edit->clearFocus();
}

void DictationBox::hideBox() {
    if (edit->hasFocus()) edit->clearFocus();
    hide();
}
