// The wording of a take's comparison (see TakeCompareText.h).
#include "mainwindow/TakeCompareText.h"

#include <cmath>

namespace svk {

using svk::takes::InputLevel;
using svk::takes::TakeComparison;
using svk::takes::TakeOutcome;
using svk::takes::WordTiming;

QString offsetText(double ms) {
    const long n = std::lround(std::abs(ms));
    if (n < 5) return QStringLiteral("ずれなし");
    return ms > 0 ? QStringLiteral("遅い %1 ms").arg(n) : QStringLiteral("早い %1 ms").arg(n);
}

// Works like offsetText, but with a 60 ms band and the 遅め/早め wording. For example, 59.5 rounds to
// 60, so it reads "遅め 60 ms", not "リズム通り".
QString rhythmText(double ms) {
    const long n = std::lround(std::abs(ms));
    if (n < 60) return QStringLiteral("リズム通り");
    return ms > 0 ? QStringLiteral("遅め %1 ms").arg(n) : QStringLiteral("早め %1 ms").arg(n);
}

QString lengthText(double ratio) {
    // A ratio of zero or below means the length is unknown, and the caller then shows an empty
    // cell.
    if (ratio <= 0) return {};
    // The ratio becomes a whole percentage. For example, 1.304 gives "長さ 130%".
    return QStringLiteral("長さ %1%").arg(std::lround(ratio * 100));
}

QString pauseText(const WordTiming& w) {
    // Only a missed pause and an added pause have wording. Each shows its millisecond length in
    // seconds with two decimals, so 500 gives "0.50".
    switch (w.pauseBefore) {
    case WordTiming::Pause::MissedModels:
        return QStringLiteral("お手本の間（%1 秒）がない").arg(w.modelPauseMs / 1000.0, 0, 'f', 2);
    case WordTiming::Pause::Added:
        return QStringLiteral("間を入れた（%1 秒）").arg(w.takePauseMs / 1000.0, 0, 'f', 2);
    case WordTiming::Pause::None:
        break;
    }
    // Reached for Pause::None and for any value outside the cases above.
    return {};
}

QString delayText(double ms) {
    return QStringLiteral("開始の遅れ %1 秒").arg(ms / 1000.0, 0, 'f', 2);
}

QString speedText(double ratio) {
    // Within 5% either side counts as the same speed. A ratio of exactly 1.05 or 0.95 is still
    // "ほぼ同じ", and 1.25 gives "1.25 倍（速い）".
    const QString how = ratio > 1.05   ? QStringLiteral("速い")
                        : ratio < 0.95 ? QStringLiteral("遅い")
                                       : QStringLiteral("ほぼ同じ");
    return QStringLiteral("速さ: お手本の %1 倍（%2）").arg(ratio, 0, 'f', 2).arg(how);
}

// Lines come in a fixed order: the delay (only with hasDelay), then the speed, the rhythm verdict,
// the correlation and the pause counts (all only while the rhythm is valid), and last the unheard
// words.
QStringList rhythmSummaryLines(const TakeComparison& r) {
    QStringList lines;
    const auto& s = r.rhythm;
    if (s.hasDelay) lines << delayText(s.startDelayMs);
    if (s.valid) {
        lines << speedText(s.speedRatio);
        QString verdict;
        // Uses the same 5% band as speedText, so the verdict's "速いが/遅いが" agrees with the speed
        // line above it.
        if (s.rhythmKept())
            verdict = s.speedRatio > 1.05 ? QStringLiteral("速いが、リズムは保たれています")
                      : s.speedRatio < 0.95 ? QStringLiteral("遅いが、リズムは保たれています")
                                            : QStringLiteral("リズムは保たれています");
        else
            verdict = QStringLiteral("リズムがお手本と違います");
        lines << QStringLiteral("リズムのずれ: 平均 %1 ms（%2）")
                     .arg(std::lround(s.rhythmMs))
                     .arg(verdict);
        if (s.hasCorrelation)
            lines << QStringLiteral("語の長さの相関: %1（1 に近いほどお手本の通り）")
                         .arg(s.lengthCorrelation, 0, 'f', 2);
        // The pause line appears only when at least one pause was missed or added.
        if (s.missedPauses > 0 || s.addedPauses > 0)
            lines << QStringLiteral("間: お手本の間がない %1 か所、お手本にない間 %2 か所")
                         .arg(s.missedPauses)
                         .arg(s.addedPauses);
    }
    // Words that were spoken but not heard are split in two: those heard as another word and those
    // not caught at all.
    QStringList missed, other;
    for (const auto& w : r.words)
        if (w.spoken && !w.heard) (w.otherWord ? other : missed) << QString::fromStdString(w.text);
    // The word lines are added only for a matched take. For the other outcomes the words are not
    // listed, even if some are flagged.
    if (r.outcome == TakeOutcome::Matched) {
        lines << QStringLiteral("聞き取れなかった語: ") + (missed.isEmpty()
                                                               ? QStringLiteral("なし")
                                                               : missed.join(QStringLiteral("、")));
        if (!other.isEmpty())
            lines << QStringLiteral("別の語に聞こえた語: ") + other.join(QStringLiteral("、"));
    }
    return lines;
}

// Starts with the message and English detail for the outcome, then appends level advice to the
// message. The detail parts are joined with "; ", so an empty list gives an empty detail.
OutcomeText outcomeText(const TakeComparison& r) {
    OutcomeText t;
    QStringList details;
    switch (r.outcome) {
    case TakeOutcome::Matched:
        t.message = QStringLiteral("録音をお手本の時間に合わせて重ねています。開始の遅れを除いて、"
                                   "各語の始まりと長さをお手本のリズムと比べています。");
        break;
    case TakeOutcome::OtherWords:
        t.message = QStringLiteral("別の文を話したようです。お手本の文を録音してください。");
        // On a line of its own, so the learner reads it against the sentence.
        if (!r.recognised.empty())
            t.message +=
                QStringLiteral("\n聞こえた言葉:「%1」").arg(QString::fromStdString(r.recognised));
        details << QStringLiteral("speech was heard but it does not match the model's words");
        if (!r.recognised.empty())
            details
                << QStringLiteral("recognised: \"%1\"").arg(QString::fromStdString(r.recognised));
        break;
    case TakeOutcome::NoWords:
        t.message = QStringLiteral("声は録音できました。ただし Overlapping で再生した要素には"
                                   "語の時刻がないため、語ごとのタイミングは比べられません。"
                                   "Overlapping を外して録音すると比べられます。");
        details << QStringLiteral("the model has no word times (it was played overlapped)");
        break;
    case TakeOutcome::Silence:
        t.message = QStringLiteral("録音から声が聞こえませんでした。マイクと音量を確かめて、"
                                   "もう一度録音してください。");
        details << QStringLiteral("no speech in the take");
        break;
    }
    const InputLevel& l = r.level;
    // Clipping wins over a quiet input. For a silent take, a quiet input adds only the dB figure
    // in parentheses, since that message already asks the learner to check the microphone and
    // volume.
    if (l.verdict == InputLevel::Verdict::Clipped)
        t.message +=
            QStringLiteral(
                "\n入力が大きすぎて音が割れています（最大 %1 dBFS）。入力の音量を下げてください。")
                .arg(l.peakDb, 0, 'f', 1);
    else if (l.verdict == InputLevel::Verdict::TooQuiet && r.outcome != TakeOutcome::Silence)
        t.message += QStringLiteral("\n入力の音量が小さすぎます（%1 "
                                    "dBFS）。マイクを近づけるか、入力の音量を上げてください。")
                         .arg(l.speechDb, 0, 'f', 1);
    else if (l.verdict == InputLevel::Verdict::TooQuiet)
        t.message += QStringLiteral("（入力の音量: %1 dBFS）").arg(l.speechDb, 0, 'f', 1);
    // The English level line is added whenever the level is not Ok or the take did not match. A
    // matched take at a good level therefore has an empty detail, which the window hides.
    if (l.verdict != InputLevel::Verdict::Ok || r.outcome != TakeOutcome::Matched)
        details << QStringLiteral("input level: speech %1 dBFS, peak %2 dBFS, %3 clipped samples")
                       .arg(l.speechDb, 0, 'f', 1)
                       .arg(l.peakDb, 0, 'f', 1)
                       .arg(l.clippedSamples);
    t.detail = details.join(QStringLiteral("; "));
    return t;
}

} // namespace svk
