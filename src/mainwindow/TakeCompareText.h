// The Japanese wording of a take's comparison: each word's timing (against
// the model's rhythm, or from the turn's start), the summary of the rhythm,
// and what the take held (the model's words, other words, silence) with the
// level advice, each with its English technical line.
#pragma once

#include "takecompare/TakeComparison.h"

#include <QString>
#include <QStringList>

namespace svk {

// "遅い 120 ms", "早い 40 ms", "ずれなし" (under 5 ms): from the turn's start.
QString offsetText(double ms);
// "リズム通り" (within 60 ms), "遅め 120 ms", "早め 80 ms": against the rhythm.
QString rhythmText(double ms);
// "長さ 130%" against the model's at the take's tempo; "" when unknown.
QString lengthText(double ratio);
// "お手本の間（0.50 秒）がない", "間を入れた（0.65 秒）", "".
QString pauseText(const svk::takes::WordTiming& w);
// "開始の遅れ 0.41 秒".
QString delayText(double ms);
// "速さ: お手本の 1.25 倍（速い）".
QString speedText(double ratio);

// The summary below the word list, one line each: the delay, the speed, the
// rhythm measure with its verdict, the word lengths, the pauses, the words
// not heard.
QStringList rhythmSummaryLines(const svk::takes::TakeComparison& r);

// What the take held, for the learner (Japanese) and below it (English).
struct OutcomeText {
    QString message;
    QString detail;
};
OutcomeText outcomeText(const svk::takes::TakeComparison& r);

} // namespace svk
