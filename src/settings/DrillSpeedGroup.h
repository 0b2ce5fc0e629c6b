// The settings dialog's group for the drill's speeds: the question's and
// the answer's, 0.50× to 1.50× in steps of 0.05 (the guide keeps 1.0).
#pragma once

#include "runner/LessonSettings.h"

#include <QGroupBox>

class QDoubleSpinBox;
class QLabel;

class DrillSpeedGroup : public QGroupBox {
public:
    explicit DrillSpeedGroup(QWidget* parent);

    void showSettings(const svk::LessonSettings& settings);
    // Puts the edited speeds into `settings`, each on its step.
    void applyTo(svk::LessonSettings& settings) const;
    // Spreads the two rows over `width` with each caption at its own size.
    void arrange(int width);

    QLabel* lbQuestion;
    QDoubleSpinBox* spQuestion;
    QLabel* lbAnswer;
    QDoubleSpinBox* spAnswer;
    QLabel* lbNote;
};
