// The drill's view of the main window (see MainWindowView.h).
#include "mainwindow/MainWindowView.h"

#include "mainwindow/ElementPanel.h"
#include "mainwindow/PlayerCore.h"

#include "model/Cp932.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/FaceImage.h"
#include "mainwindow/AnnotationWindow.h"
#include "mainwindow/ClusterSummaryDialog.h"
#include "mainwindow/DictationBox.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Lesson texts arrive as code page 932 bytes, so they are converted to UTF-8 and then to a
// QString. Every setter that shows lesson text goes through this, while the error details below
// are read with fromStdString as they are.
QString decode(const std::string& s) {
    return QString::fromStdString(svk::cp932ToUtf8(s));
}
// Each Rgb component maps one to one onto the QColor channel.
QColor qcolor(svk::Rgb c) {
    return QColor(c.r, c.g, c.b);
}
} // namespace

// The OK caption is set directly. The Not and again captions go through setButtonCaption, which
// also takes a blank button out of the Tab order.
void TWavOutView::setOkCaption(const std::string& text) {
    w_.btVPok->setText(decode(text));
}
void TWavOutView::setNotCaption(const std::string& text) {
    w_.setButtonCaption(w_.btVPnot, decode(text));
}
void TWavOutView::setAgainCaptions(const std::string& low, const std::string& high) {
    w_.setButtonCaption(w_.btSkL, decode(low));
    w_.setButtonCaption(w_.btSkH, decode(high));
}
void TWavOutView::setOkPanelColor(svk::Rgb c) {
    w_.setPanelColor(w_.btVPokBk1, qcolor(c));
}
void TWavOutView::setNotPanelColor(svk::Rgb c) {
    w_.setPanelColor(w_.btVPnotBk1, qcolor(c));
}
// The dictation calls forward to the box that lies over mmLesson1 while a dictation is asked.
void TWavOutView::openDictation() {
    w_.dictationBox->open();
}
// The typed answer goes back as UTF-8 from toStdString; it is not encoded to code page 932.
std::string TWavOutView::dictationText() const {
    return w_.dictationBox->text().toStdString();
}
void TWavOutView::showDictationResult(const svk::DictationResult& result, int replays) {
    w_.dictationBox->showResult(result, replays);
}
void TWavOutView::closeDictation() {
    w_.dictationBox->hideBox();
}
void TWavOutView::setQuestionMemo(const std::string& text) {
    w_.mmLesson1->setPlainText(decode(text));
}
void TWavOutView::setQuestionMemoColor(svk::Rgb c) {
    w_.setMemoColor(w_.mmLesson1, qcolor(c));
}
void TWavOutView::setAnswerMemo(const std::string& text) {
    w_.mmLesson2->setPlainText(decode(text));
}
void TWavOutView::setAnswerMemoColor(svk::Rgb c) {
    w_.setMemoColor(w_.mmLesson2, qcolor(c));
}
void TWavOutView::setGuideText(const std::string& text) {
    w_.setGuideText(decode(text));
}
void TWavOutView::setPositionLabel(const std::string& text) {
    w_.lbLessonNo->setText(decode(text));
}
// Any face other than Ear or Mouth clears the picture through faceNone.
void TWavOutView::setFace(svk::FacePicture face) {
    switch (face) {
    case svk::FacePicture::Ear:
        w_.faceEar();
        break;
    case svk::FacePicture::Mouth:
        w_.faceMouth();
        break;
    default:
        w_.faceNone();
        break;
    }
}
void TWavOutView::setLevelPanelVisible(bool visible) {
    w_.pnSkLv->setVisible(visible);
}
// L or H is returned when its radio button is checked; in every other case, including none
// checked, the level is M.
char TWavOutView::selectedLevel() const {
    if (w_.rbSkL->isChecked()) return 'L';
    if (w_.rbSkH->isChecked()) return 'H';
    return 'M';
}
void TWavOutView::setNextSectionEnabled(bool enabled) {
    w_.btVPnextSection->setEnabled(enabled);
}
void TWavOutView::setNextBlockEnabled(bool enabled) {
    w_.btElmNext->setEnabled(enabled);
}
void TWavOutView::setWindowCaption(const std::string& text) {
    w_.setCaption(decode(text));
}
// This only forwards to the program's hook and does nothing when the hook is not wired.
void TWavOutView::setClusterBox(const std::string& number, const std::string& countLabel) {
    if (onClusterBox) onClusterBox(number, countLabel);
}
// The comment is decoded and trimmed of surrounding blanks before it is written to the annotation
// window.
void TWavOutView::showAnnotation(const std::string& comment) {
    cm_.writeSvkCm(decode(comment).trimmed());
}
// The detail is wrapped into the wording for a refused sound and shown in the error box, after
// which the program goes on.
void TWavOutView::reportSoundRefused(const std::string& detail) {
    w_.reportError(soundTooLongText(QString::fromStdString(detail)));
}
void TWavOutView::reportStretchFailure(const std::string& detail) {
    w_.reportError(stretchFailureText(QString::fromStdString(detail)));
}

// The dialog is made at the first summary, with the window as its parent, and later summaries
// reuse it. Its next-cluster press runs onNextCluster under runGuarded, so an exception shows as
// an error box.
void TWavOutView::showClusterSummary(const svk::ClusterSummary& summary) {
    if (!summary_) {
        summary_ = new ClusterSummaryDialog(&w_);
        summary_->onNextCluster = [this] {
            if (onNextCluster) w_.runGuarded(onNextCluster);
        };
    }
    // When dueNextText is not wired, the summary gets an empty text and says nothing about what is
    // due.
    const QString due = dueNextText ? dueNextText() : QString();
    summary_->showSummary(summary, decode(summary.title), due);
}

void TWavOutView::openLessonByDialog() {
    if (onOpenLessonByDialog) onOpenLessonByDialog();
}
