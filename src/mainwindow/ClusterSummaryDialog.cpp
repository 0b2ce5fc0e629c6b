// The end-of-cluster summary: its wording and its small dialog.
#include "mainwindow/ClusterSummaryDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

// `s.cluster` counts from zero and is shown from one, so cluster 0 with a blank title reads 「構成
// 1」. The title is trimmed before it is tested and before it is inserted.
QString clusterSummaryText(const svk::ClusterSummary& s, const QString& title,
                           const QString& dueNext) {
    const QString name =
        title.trimmed().isEmpty()
            ? QStringLiteral("構成 %1").arg(s.cluster + 1)
            : QStringLiteral("構成 %1「%2」").arg(s.cluster + 1).arg(title.trimmed());
    QStringList lines;
    lines << QStringLiteral("%1 の最後まで終わりました。").arg(name);
    // With no judgements, a single 「なし」 stands in place of three zero counts.
    if (s.judged == 0) {
        lines << QStringLiteral("判定: なし");
    } else {
        lines << QStringLiteral("判定: %1 回 (OK %2 回 / Not %3 回)")
                     .arg(s.judged)
                     .arg(s.ok)
                     .arg(s.notOk);
    }
    // Example: 125 seconds gives 2 and 5, shown as 「2 分 5 秒」; 45 seconds has no whole minute and
    // is shown as 「45 秒」 alone.
    const int64_t minutes = s.seconds / 60, seconds = s.seconds % 60;
    lines << (minutes > 0 ? QStringLiteral("かかった時間: %1 分 %2 秒").arg(minutes).arg(seconds)
                          : QStringLiteral("かかった時間: %1 秒").arg(seconds));
    if (!dueNext.isEmpty()) lines << dueNext;
    // The offered cluster is the one after the shown one: `cluster` 0 is shown as 1 and offers 2.
    if (s.hasNextCluster())
        lines << QStringLiteral("続けて構成 %1 に進めます。").arg(s.cluster + 2);
    // The lines are joined with newlines; the label shows plain text, so each one stays on its own
    // line.
    return lines.join(QLatin1Char('\n'));
}

ClusterSummaryDialog::ClusterSummaryDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("ClusterSummary");
    setWindowTitle(QStringLiteral("構成の終わり"));
    lbSummary = new QLabel(this);
    lbSummary->setObjectName("lbSummary");
    lbSummary->setTextFormat(Qt::PlainText);
    btNextCluster = new QPushButton(QStringLiteral("次の構成へ(&N)"), this);
    btNextCluster->setObjectName("btNextCluster");
    btClose = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    btClose->setObjectName("btClose");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btNextCluster);
    buttons->addWidget(btClose);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(lbSummary);
    lay->addLayout(buttons);
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    // The dialog closes before `onNextCluster` runs, and nothing is called when it is unset.
    connect(btNextCluster, &QPushButton::clicked, this, [this] {
        close();
        if (onNextCluster) onNextCluster();
    });
}

// The Next button is hidden when there is no next cluster. The button the learner is likely to
// press becomes the default, so Enter presses it. The dialog is not modal, so it is raised and
// activated to come in front of the drill, and the focus is set only after it is shown.
void ClusterSummaryDialog::showSummary(const svk::ClusterSummary& s, const QString& title,
                                       const QString& dueNext) {
    lbSummary->setText(clusterSummaryText(s, title, dueNext));
    btNextCluster->setVisible(s.hasNextCluster());
    QPushButton* first = s.hasNextCluster() ? btNextCluster : btClose;
    first->setDefault(true);
    adjustSize();
    show();
    raise();
    activateWindow();
    first->setFocus();
}
