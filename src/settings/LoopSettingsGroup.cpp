// The loop's group of the settings dialog (see LoopSettingsGroup.h).
#include "settings/LoopSettingsGroup.h"

#include "runner/SettingsTable.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {

// Looks the key up in the settings table and converts its caption from UTF-8 with an explicit
// length, since a string_view need not end in a null.
QString caption(const char* key) {
    const std::string_view c = svk::storedSetting(key).caption;
    return QString::fromUtf8(c.data(), qsizetype(c.size()));
}

// Sets the widget's geometry and hands the same pointer back, so each control can be created,
// placed and stored in one statement.
template <class W> W* place(W* w, int x, int y, int width, int height) {
    w->setGeometry(x, y, width, height);
    return w;
}

} // namespace

LoopSettingsGroup::LoopSettingsGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("繰り返し再生 (要素パネル)"), parent) {
    setObjectName(QStringLiteral("gbLoop"));
    const svk::StoredSetting& rounds = svk::storedSetting("LoopRounds");
    const svk::StoredSetting& pause = svk::storedSetting("LoopPauseMs");
    lbRounds = place(new QLabel(caption("LoopRounds"), this), 8, 18, 80, 20);
    spRounds = place(new QSpinBox(this), 90, 18, 80, 20);
    // The range comes from the settings table's LoopRounds row, the same bounds readLoopSettings
    // clamps stored values to; the special text is shown in place of the minimum value.
    spRounds->setRange(int(rounds.min), int(rounds.max));
    spRounds->setSpecialValueText(QStringLiteral("止めるまで"));
    spRounds->setSuffix(QStringLiteral(" 回"));
    lbPause = place(new QLabel(caption("LoopPauseMs"), this), 236, 18, 110, 20);
    spPause = place(new QDoubleSpinBox(this), 350, 18, 80, 20);
    // The table keeps the pause in milliseconds while the box shows seconds, so both ends are
    // divided by 1000: a 2500 ms bound reads 2.5.
    spPause->setRange(pause.min / 1000.0, pause.max / 1000.0);
    spPause->setDecimals(1);
    spPause->setSingleStep(0.5);
    spPause->setSuffix(QStringLiteral(" 秒"));
    lbSpeeds = place(new QLabel(caption("LoopSpeeds"), this), 8, 44, 80, 20);
    edSpeeds = place(new QLineEdit(this), 90, 44, 200, 20);
    edSpeeds->setObjectName(QStringLiteral("edLoopSpeeds"));
    edSpeeds->setPlaceholderText(QStringLiteral("例: 0.75 1.00 1.25"));
    edSpeeds->setToolTip(QStringLiteral(
        "1 回目から順の速さ (0.5～1.5)。回数が多いときは最後の速さのまま繰り返します。"));
    resize(564, 72);
}

void LoopSettingsGroup::showSettings(const svk::LoopSettings& s) {
    spRounds->setValue(s.rounds);
    // Milliseconds to seconds: 1500 becomes 1.5.
    spPause->setValue(s.pauseMs / 1000.0);
    edSpeeds->setText(QString::fromStdString(svk::formatLoopSpeeds(s.speeds)));
}

svk::LoopSettings LoopSettingsGroup::editedSettings(const svk::LoopSettings& previous,
                                                    QString& problem) const {
    // Starts from `previous`, so the speeds stay as they were when the text cannot be parsed;
    // `problem` is written only in that case, so the caller passes it empty and checks it
    // afterwards.
    svk::LoopSettings s = previous;
    s.rounds = spRounds->value();
    // Seconds back to whole milliseconds, rounded to the nearest: 1.5 gives 1500.
    s.pauseMs = int(std::lround(spPause->value() * 1000.0));
    const auto speeds = svk::parseLoopSpeeds(edSpeeds->text().toStdString());
    if (speeds)
        s.speeds = *speeds;
    else
        problem = loopSpeedsProblemText(edSpeeds->text());
    return s;
}

void LoopSettingsGroup::arrange(int width) {
    const auto fit = [](QWidget* w) { w->resize(w->sizeHint().width(), w->height()); };
    fit(lbRounds);
    fit(lbPause);
    fit(lbSpeeds);
    // Both input boxes start 7 pixels past the wider of the two row captions, so the rounds and
    // speeds boxes line up; right() is the last pixel, hence the +1 used below.
    const int boxLeft = std::max(lbRounds->geometry().right(), lbSpeeds->geometry().right()) + 7;
    spRounds->move(boxLeft, spRounds->y());
    spRounds->resize(std::max(spRounds->width(), spRounds->sizeHint().width()), spRounds->height());
    edSpeeds->move(boxLeft, edSpeeds->y());
    // The pause column stays at 236 unless the rounds box ends later, in which case it begins 12
    // pixels after that box.
    const int column = std::max(236, spRounds->geometry().right() + 1 + 12);
    lbPause->move(column, lbPause->y());
    spPause->move(lbPause->geometry().right() + 1 + 6, spPause->y());
    resize(width, height());
}

QString loopSpeedsProblemText(const QString& typed) {
    return QStringLiteral("各回の速さは 0.5 から 1.5 までの数を空白で区切って入力してください "
                          "(例: 0.75 1.00 1.25)。速さは前の設定のままです。\n"
                          "Loop speeds not understood: '%1'")
        .arg(typed);
}
