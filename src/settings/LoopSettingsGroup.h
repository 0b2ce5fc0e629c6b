// The settings dialog's group for the element panel's loop: how many rounds
// (0: until stopped), the pause between rounds and the speed of each round.
#pragma once

#include "runner/LoopSettings.h"

#include <QGroupBox>
#include <QString>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class LoopSettingsGroup : public QGroupBox {
public:
    explicit LoopSettingsGroup(QWidget* parent);

    void showSettings(const svk::LoopSettings& settings);
    // The settings as edited. Speeds that cannot be read keep `previous`'s
    // and set `problem` to the learner's message; the rest is taken.
    svk::LoopSettings editedSettings(const svk::LoopSettings& previous, QString& problem) const;
    // Spreads the rows over `width` with each caption at its own size.
    void arrange(int width);

    QLabel* lbRounds;
    QSpinBox* spRounds;
    QLabel* lbPause;
    QDoubleSpinBox* spPause; // seconds
    QLabel* lbSpeeds;
    QLineEdit* edSpeeds;
};

// The message for speeds the loop cannot use: Japanese, then the detail.
QString loopSpeedsProblemText(const QString& typed);
