// The notice dialog Tf_wait: the welcome and regular-user notices at start and
// the download notice at close, picked by the usage count, each closing itself
// after a 30-second countdown. The download notice's headline opens the home
// page.
#pragma once

#include "news/WebAddress.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace svk {
class ClickLabel;

enum class Notice { Welcome, RegularUser, Download };

// The notice for usage count `count` at start (`atStart`) or at close: the
// welcome notice at start with count 0, the regular-user notice at start with
// count mod 15 = 10, the download notice at close with count mod 15 = 4 (the
// remainder takes the count's sign, so negative counts match nothing).
std::optional<Notice> noticeFor(int count, bool atStart);

// Texts of a notice: window caption, headline and message (CR LF line ends).
struct NoticeTexts {
    QString caption;
    QString headline;
    QString message;
};
NoticeTexts noticeTexts(Notice notice);

} // namespace svk

class Tf_wait : public QDialog {
    Q_OBJECT
public:
    // `homeHost` is "HOST" or "HOST:PORT" (the HomeHost setting).
    explicit Tf_wait(const QString& homeHost = QString::fromLatin1(svk::kDefaultHomeHost),
                     QWidget* parent = nullptr);

    // Picks the notice for `ct` (`opn` true at start, false at close); when
    // one matches, shows it modally with a 30-second countdown and returns
    // true once it has closed; otherwise returns false and shows nothing.
    bool showCount(int ct, bool opn);
    // Sets the texts and styles of `notice` and starts the countdown, without
    // entering the modal loop (showCount uses it; so can tests).
    void prepareNotice(svk::Notice notice, int ct);

    void setHomeHost(const QString& host) { m_homeHost = host; }
    QString homeHost() const { return m_homeHost; }
    void setUrlOpener(svk::UrlOpener opener) { m_opener = std::move(opener); }
    void setTickInterval(int milliseconds);
    std::optional<svk::Notice> currentNotice() const { return m_notice; }

    svk::ClickLabel* Label3 = nullptr; // headline, clickable
    QLabel* Label2 = nullptr;          // message
    QPushButton* btWtClose = nullptr;  // "OK"
    QLabel* Label1 = nullptr;          // countdown
    QTimer* Timer1 = nullptr;
    int waitTm = 0;  // seconds left
    int waitCt = -1; // usage count of the last notice shown

public slots:
    void Label3Click();
    void btWtCloseClick();
    void Timer1Timer();

protected:
    void done(int result) override;
    // The labels are fitted to their first texts just before the dialog is
    // first shown, not while the program starts.
    void setVisible(bool visible) override;

private:
    bool m_fitted = false;
    QString m_homeHost;
    svk::UrlOpener m_opener;
    std::optional<svk::Notice> m_notice;
};
