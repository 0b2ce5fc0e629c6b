// The news window Tf_cm: starts the background fetch of the news page and,
// when news was fetched, lays the snippets out as a window caption, a size and
// up to nine labels with positions, fonts and links, shown modally with a
// countdown that closes it.
#pragma once

#include "news/NetModule.h"
#include "news/WebAddress.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace svk {
class ClickLabel;
class NetModuleLoader;
struct NewsSnippet;
} // namespace svk

class Tf_cm : public QDialog {
    Q_OBJECT
public:
    // `newsHost` is "HOST" or "HOST:PORT" (the NewsHost setting).
    explicit Tf_cm(const QString& newsHost = QString::fromLatin1(svk::kDefaultNewsHost),
                   QWidget* parent = nullptr);
    ~Tf_cm() override;

    // Starts the fetch of "http://" + news host + "/home/svk/" and returns at
    // once; ignored while a fetch is under way. The first fetch loads the
    // network module off the UI thread. A news host that is not a valid
    // HOST[:PORT] fetches nothing and loads nothing; a module that cannot be
    // loaded ends the fetch as a failed one.
    void ReadHttpCM();
    // When news is present: lays it out, shows the window modally with a
    // countdown of `ct` seconds and returns true once it has closed. Returns
    // false at once, showing nothing, when the news text is empty.
    bool ShowHttpCM(int ct);

    // Steps before the showing: under the news lock, when the news text is
    // not empty, empties the nine captions and applies every snippet in order.
    // Returns whether news was present. ShowHttpCM calls it; tests use it to
    // look at the layout without a modal loop.
    bool layoutNews();
    // Applies one snippet to the window (as layoutNews does for each).
    void applySnippet(const svk::NewsSnippet& snippet);

    void setNewsHost(const QString& host) { m_newsHost = host; }
    QString newsHost() const { return m_newsHost; }
    // Folders the network module is looked for in (tests point them at the
    // build folder, or at one without the module).
    void setNetModuleFolders(const QStringList& folders);
    void setUrlOpener(svk::UrlOpener opener) { m_opener = std::move(opener); }
    // Milliseconds of one countdown tick (1000; tests shorten it).
    void setTickInterval(int milliseconds);
    // The shared news text (for tests and the close rule).
    std::shared_ptr<svk::NewsText> newsText() const { return m_news; }
    bool isFetching() const { return m_fetching; }

    // Label n (1..9) and its link, or null / empty out of range.
    QLabel* label(int n) const;
    QString link(int n) const;
    // Window size as the page gives it ("ht", "wd"): the client area plus the
    // frame the page's sizes were made for (kFrameWidth × kFrameHeight).
    QSize outerSize() const;

    // Frame around the client area that "ht" and "wd" include.
    static constexpr int kFrameWidth = 8;
    static constexpr int kFrameHeight = 32;

    // Widgets and fields, named as the window's parts.
    std::array<svk::ClickLabel*, 9> Labels{}; // Label1 .. Label9
    std::array<QString, 9> LbLn;              // LbLn1 .. LbLn9: link of each label
    QLabel* lbWtClose = nullptr;              // countdown
    QPushButton* btWtClose = nullptr;         // "OK"
    QTimer* Timer1 = nullptr;                 // one tick per second while shown
    int WaitTm = 0;                           // seconds left

signals:
    // The fetch has ended; `found` tells whether news is now present.
    void newsFetchFinished(bool found);

public slots:
    void btWtCloseClick();
    void Timer1Timer();

protected:
    void done(int result) override;
    // The countdown label is measured just before the window is first shown
    // or first laid out, not while the program starts.
    void setVisible(bool visible) override;

private:
    void labelClick(int index);
    void setOuterSize(int width, int height);
    void placeOuter(int width, int height);
    void fitCloseLabel();

    void startFetch(svk::CreateNetNewsFetch factory, const QUrl& address);
    void fetchEnded(bool found);

    bool m_closeFitted = false;

    std::shared_ptr<svk::NewsText> m_news;
    svk::NetModuleLoader* m_loader = nullptr;
    std::unique_ptr<svk::NetNewsFetch> m_fetch; // made by the module on the first fetch
    bool m_fetching = false;
    QString m_newsHost;
    svk::UrlOpener m_opener;
};
