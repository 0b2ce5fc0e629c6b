// u_svk_cm: the annotation window "注釈" that shows the comment of a sentence.
#pragma once
#include <QString>
#include <QWidget>

class QPlainTextEdit;

class Tf_svk_cm : public QWidget {
public:
    explicit Tf_svk_cm(QWidget* parent = nullptr);

    // Replaces the shown text; the window's visibility does not change.
    void writeSvkCm(const QString& cm);
    // Height first, then width, top and left (outer measures, screen pixels);
    // then shows the window without making it modal.
    void showTLHW(int tp, int lf, int ht, int wd);

    QPlainTextEdit* mmCm = nullptr;
};
