// The news fetch: HEAD probe with the 302 rule, GET, decode and keep snippets.
#include "news/NewsFetch.h"

#include "news/NewsSnippets.h"
#include "news/WebAddress.h"
#include "svk_build_info.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

namespace svk {

NewsFetcher::NewsFetcher(QNetworkAccessManager* network, std::shared_ptr<NewsText> news,
                         QObject* parent)
    : QObject(parent), m_network(network), m_news(std::move(news)) {}

// Disconnecting before the abort keeps the reply's finished signal from reaching onProbeFinished
// or onPageFinished on an object being destroyed. m_reply is a QPointer, so a reply already
// deleted is skipped.
NewsFetcher::~NewsFetcher() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    // A QThread must not be destroyed while it runs, so the worker is joined first. Its lambda
    // holds only the shared news text, the body and its own flag.
    if (m_worker) {
        // Decoding a bounded page is short; the worker must not outlive us.
        m_worker->wait();
        delete m_worker;
    }
}

// Every request carries the product name and build version as User-Agent. The timeout counts
// milliseconds without data, 30000 by default.
static QNetworkRequest makeRequest(const QUrl& url, int timeoutMs) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Saruvok/") + QLatin1String(SVK_PRODUCT_VERSION));
    request.setTransferTimeout(timeoutMs);
    return request;
}

// The news text is emptied before any check, so a fetch that fails leaves it empty. An unusable
// address calls finish inside start, so finished(false) is emitted before start returns.
void NewsFetcher::start(const QUrl& address) {
    if (m_running) return;
    m_running = true;
    m_news->clear();
    m_address = address;
    if (!m_network || !isWebLink(address)) {
        finish(false);
        return;
    }
    probe(address, false);
}

// secondProbe marks the HEAD sent to a 302's Location, so a second 302 is not followed.
void NewsFetcher::probe(const QUrl& url, bool secondProbe) {
    QNetworkRequest request = makeRequest(url, m_timeoutMs);
    // The probe sees a 302 itself; the redirection rule below decides.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // m_reply tracks the reply in flight so the destructor can abort it. The lambda carries the
    // reply because the handler needs it together with the flag.
    QNetworkReply* reply = m_network->head(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, secondProbe] { onProbeFinished(reply, secondProbe); });
}

static int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A transport error and any status outside 200..299 both count as failure. With manual redirects a
// 302 arrives here as status 302 and fails this test.
static bool succeeded(QNetworkReply* reply) {
    const int status = statusOf(reply);
    return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

// deleteLater, not delete, because this runs inside the reply's own finished signal.
void NewsFetcher::onProbeFinished(QNetworkReply* reply, bool secondProbe) {
    reply->deleteLater();
    m_reply = nullptr;
    if (succeeded(reply)) {
        fetchPage();
        return;
    }
    if (!secondProbe && statusOf(reply) == 302) {
        const QString header = QString::fromLatin1(reply->rawHeader("Location")).trimmed();
        const QUrl location = reply->url().resolved(QUrl(header));
        // Only a web address is probed: a Location never reaches local files.
        if (!header.isEmpty() && isWebLink(location)) {
            probe(location, true);
            return;
        }
    }
    finish(false);
}

void NewsFetcher::fetchPage() {
    // The news address itself, not the probe's redirection target.
    QNetworkRequest request = makeRequest(m_address, m_timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt follows up to five redirects itself here, and the NoLessSafe policy refuses a step from
    // https down to http.
    request.setMaximumRedirectsAllowed(5);
    request.setRawHeader("Connection", "close");
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // The page is aborted once more than kMaxNewsPageBytes arrive. The abort ends the reply with
    // an error, so onPageFinished reports failure.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > kMaxNewsPageBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onPageFinished(reply); });
}

void NewsFetcher::onPageFinished(QNetworkReply* reply) {
    reply->deleteLater();
    m_reply = nullptr;
    if (!succeeded(reply)) {
        finish(false);
        return;
    }
    // Reading one byte over the limit tells an oversized body apart: exactly 2 MiB is kept, and 2
    // MiB plus one fails.
    const QByteArray body = reply->read(kMaxNewsPageBytes + 1);
    if (body.size() > kMaxNewsPageBytes) {
        finish(false);
        return;
    }

    // The flag is shared because the worker sets it on its own thread and the finished handler
    // reads it after that thread has ended.
    auto found = std::make_shared<bool>(false);
    // The lambda captures the news by shared pointer and the body by value, so it touches nothing
    // of the fetcher. Each snippet is appended with CRLF under the news lock, which layoutNews
    // also takes.
    m_worker = QThread::create([news = m_news, body, found] {
        const QStringList snippets = findSnippets(decodeNewsPage(body));
        QMutexLocker locker(&news->lock);
        for (const QString& snippet : snippets)
            news->text += snippet + QStringLiteral("\r\n");
        *found = !news->text.isEmpty();
    });
    // QThread::finished is emitted on the worker thread. With this as context the lambda runs on
    // the fetcher's thread, where wait returns at once and the thread can be deleted.
    connect(m_worker, &QThread::finished, this, [this, found] {
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
        finish(*found);
    });
    m_worker->start(QThread::LowestPriority);
}

void NewsFetcher::finish(bool found) {
    m_running = false;
    emit finished(found);
}

} // namespace svk
