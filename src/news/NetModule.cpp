// The network module's entry point: the one exported factory, which makes a
// news fetch with a network access manager of its own.
#include "news/NetModule.h"

#include "news/NewsFetch.h"

#include <QNetworkAccessManager>

namespace {

class ModuleNewsFetch final : public svk::NetNewsFetch {
public:
    ModuleNewsFetch(std::shared_ptr<svk::NewsText> news, svk::NewsFetchDone done)
        : m_fetcher(&m_network, std::move(news)) {
        QObject::connect(&m_fetcher, &svk::NewsFetcher::finished, &m_fetcher,
                         [done = std::move(done)](bool found) {
                             if (done) done(found);
                         });
    }

    void start(const QUrl& address) override { m_fetcher.start(address); }

private:
    // Declared first so that it outlives the fetcher and its replies.
    QNetworkAccessManager m_network;
    svk::NewsFetcher m_fetcher;
};

} // namespace

extern "C" Q_DECL_EXPORT svk::NetNewsFetch*
saruvok_net_create_news_fetch(int apiVersion, std::shared_ptr<svk::NewsText> news,
                              svk::NewsFetchDone done) {
    if (apiVersion != svk::kNetModuleApiVersion || !news) return nullptr;
    return new ModuleNewsFetch(std::move(news), std::move(done));
}

// The factory must keep the type the program resolves it as.
static_assert(std::is_same_v<decltype(&saruvok_net_create_news_fetch), svk::CreateNetNewsFetch>);
