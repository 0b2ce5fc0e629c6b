// The background fetch of the news page. It is built into the network module
// (saruvok-net), which alone links the network library, and into its tests.
//
// The fetch probes the news address with HEAD (one more HEAD at the Location
// of a 302 answer), then GETs the news address itself, decodes the page from
// code page 932 and keeps only the marked snippets. The network work runs in
// the injected QNetworkAccessManager (asynchronous, never blocking the UI
// thread); decoding and matching the page run on a thread of lowest priority
// that ends by itself.
#pragma once

#include "news/NetModule.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;

namespace svk {

// Largest page body read; a longer page counts as a failed fetch.
inline constexpr qint64 kMaxNewsPageBytes = 2 * 1024 * 1024;

class NewsFetcher : public QObject {
    Q_OBJECT
public:
    NewsFetcher(QNetworkAccessManager* network, std::shared_ptr<NewsText> news,
                QObject* parent = nullptr);
    ~NewsFetcher() override;

    // Starts a fetch of `address` and returns at once. Empties the news text
    // first. Ignored while a fetch is under way. An invalid or non-web
    // address ends the fetch at once with the text empty.
    void start(const QUrl& address);
    bool isRunning() const { return m_running; }

    // Seconds without data before a request is given up (default 30).
    void setTransferTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

signals:
    // Emitted on the UI thread when the fetch has ended; `found` tells whether
    // the news text now holds snippets.
    void finished(bool found);

private:
    void probe(const QUrl& url, bool secondProbe);
    void onProbeFinished(QNetworkReply* reply, bool secondProbe);
    void fetchPage();
    void onPageFinished(QNetworkReply* reply);
    void finish(bool found);

    QNetworkAccessManager* m_network;
    std::shared_ptr<NewsText> m_news;
    QUrl m_address;
    QPointer<QNetworkReply> m_reply;
    QThread* m_worker = nullptr;
    bool m_running = false;
    int m_timeoutMs = 30000;
};

} // namespace svk
