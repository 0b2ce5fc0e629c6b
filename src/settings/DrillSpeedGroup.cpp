// The drill's speeds in the settings dialog (see DrillSpeedGroup.h).
#include "settings/DrillSpeedGroup.h"

#include "runner/PlaybackSpeed.h"
#include "settings/SettingsStore.h"

#include <QDoubleSpinBox>
#include <QLabel>

#include <algorithm>

namespace {

QDoubleSpinBox* speedBox(QWidget* parent, const char* name) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(svk::kSpeedMinPercent / 100.0, svk::kSpeedMaxPercent / 100.0);
    box->setSingleStep(svk::kSpeedStepPercent / 100.0);
    box->setDecimals(2);
    box->setMinimumWidth(76);
    box->setSuffix(QStringLiteral(" ×"));
    // A typed value between two steps goes to the nearer one at once, so
    // the box never shows a speed the drill would not play.
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    QObject::connect(box, &QDoubleSpinBox::editingFinished, box,
                     [box] { box->setValue(svk::quantizeSpeed(box->value())); });
    return box;
}

QLabel* captionOf(QWidget* parent, std::string_view key) {
    return new QLabel(svk::storedText(svk::storedSetting(key).caption), parent);
}

} // namespace

DrillSpeedGroup::DrillSpeedGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("ドリルの速さ"), parent) {
    setObjectName(QStringLiteral("gbDrillSpeed"));
    lbQuestion = captionOf(this, "QuestionSpeed");
    spQuestion = speedBox(this, "spQuestionSpeed");
    lbAnswer = captionOf(this, "AnswerSpeed");
    spAnswer = speedBox(this, "spAnswerSpeed");
    lbNote = new QLabel(QStringLiteral("（声の高さは変わりません。ガイド音声は元の速さ）"), this);
    for (QWidget* w : {static_cast<QWidget*>(lbQuestion), static_cast<QWidget*>(spQuestion),
                       static_cast<QWidget*>(lbAnswer), static_cast<QWidget*>(spAnswer),
                       static_cast<QWidget*>(lbNote)})
        w->setGeometry(8, 18, 80, 20);
    resize(564, 68);
    arrange(564);
}

void DrillSpeedGroup::showSettings(const svk::LessonSettings& s) {
    spQuestion->setValue(svk::speedPercent(s.questionSpeed / 100.0) / 100.0);
    spAnswer->setValue(svk::speedPercent(s.answerSpeed / 100.0) / 100.0);
}

void DrillSpeedGroup::applyTo(svk::LessonSettings& s) const {
    s.questionSpeed = svk::speedPercent(spQuestion->value());
    s.answerSpeed = svk::speedPercent(spAnswer->value());
}

void DrillSpeedGroup::arrange(int width) {
    // Each caption at its own width with its box just after it, the two
    // rows side by side; the note on a line of its own below them.
    int x = 8;
    const auto put = [&x](QWidget* w, int gapAfter) {
        const int wide = std::max(w->sizeHint().width(), 20);
        w->setGeometry(x, 18, wide, 20);
        x += wide + gapAfter;
    };
    put(lbQuestion, 6);
    put(spQuestion, 18);
    put(lbAnswer, 6);
    put(spAnswer, 0);
    lbNote->setGeometry(8, 42, std::max(lbNote->sizeHint().width(), width - 16), 20);
    resize(width, height());
}
