// The dictation box: laid over the question memo while a dictation is
// asked. The learner types into it and plays the sound again from it; after
// the check it shows the marked sentence and the counts.
#pragma once

#include "runner/DictationCompare.h"

#include <QFrame>
#include <functional>

class DictationEdit;
class QLabel;
class QPushButton;
class QTextBrowser;

class DictationBox : public QFrame {
public:
    // `memo`: the widget the box covers and follows in place, size and font.
    explicit DictationBox(QWidget* memo);

    // Empty, shown and with the keyboard focus.
    void open();
    QString text() const;
    // The marks in place of the typing box.
    void showResult(const svk::DictationResult& result, int replays);
    void hideBox();

    // Enter in the box (not the one that ends a conversion).
    std::function<void()> onCheck;
    // The replay button or Ctrl+R.
    std::function<void()> onReplay;

    DictationEdit* edit = nullptr;
    QPushButton* replay = nullptr;
    QLabel* hint = nullptr;
    QTextBrowser* marks = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void follow();
    QWidget* memo_;
};
