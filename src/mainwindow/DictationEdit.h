// The dictation's typing box: Enter checks, except the Enter with which the
// learner ends an input-method conversion (kana to kanji, or full-width
// letters), which only commits the text.
#pragma once

#include <QElapsedTimer>
#include <QLineEdit>
#include <functional>

class DictationEdit : public QLineEdit {
public:
    explicit DictationEdit(QWidget* parent = nullptr);

    // Enter pressed to check what is typed.
    std::function<void()> onEnter;
    // A conversion is under way (the input method shows text not yet committed).
    bool composing() const { return composing_; }

protected:
    void inputMethodEvent(QInputMethodEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool composing_ = false;
    // A conversion was just committed: some input methods hand the Enter
    // that committed it on to the box as well, right after the commit.
    bool committed_ = false;
    QElapsedTimer sinceCommit_;
};
