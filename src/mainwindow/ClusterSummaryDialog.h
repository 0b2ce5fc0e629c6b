// The end of a cluster: what the learner judged on the way (OK, Not), the time
// it took and what the review has due next, with the next cluster offered.
// Not modal: the drill waits at "Start" behind it.
#pragma once
#include "runner/RunnerView.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// The summary's text, in Japanese; `dueNext` (already worded) is added as its
// last line when not empty.
QString clusterSummaryText(const svk::ClusterSummary& s, const QString& title,
                           const QString& dueNext);

class ClusterSummaryDialog : public QDialog {
public:
    explicit ClusterSummaryDialog(QWidget* parent);

    void showSummary(const svk::ClusterSummary& s, const QString& title, const QString& dueNext);

    std::function<void()> onNextCluster;

    QLabel* lbSummary = nullptr;
    QPushButton* btNextCluster = nullptr;
    QPushButton* btClose = nullptr;
};
