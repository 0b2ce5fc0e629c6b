// What the player and its network module (saruvok-net, loaded on the first
// news fetch) share: the news text, the fetch's interface and the module's one
// exported factory. Everything here is header-only or pure virtual, so the
// program needs to export nothing to the module and the module links the
// network library on its own.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace svk {

// The process-wide news text: the snippets of the last fetch, each followed by
// CR LF; empty until a fetch has found something. Every access, emptying
// included, holds `lock` (the news lock).
struct NewsText {
    QMutex lock;
    QString text;

    void clear() {
        QMutexLocker locker(&lock);
        text.clear();
    }
    QString read() {
        QMutexLocker locker(&lock);
        return text;
    }
    bool isEmpty() {
        QMutexLocker locker(&lock);
        return text.isEmpty();
    }
};

// Called on the UI thread when a fetch has ended; the argument tells whether
// the news text now holds snippets.
using NewsFetchDone = std::function<void(bool found)>;

// One background fetch of the news page, made by the module. Used and
// destroyed on the UI thread only.
class NetNewsFetch {
public:
    virtual ~NetNewsFetch() = default;
    // Empties the news text, starts fetching `address` and returns at once;
    // the completion callback reports the end. Ignored while a fetch is under way.
    virtual void start(const QUrl& address) = 0;
};

// Raised whenever NewsText, NetNewsFetch or the factory change shape; a
// module built for another value refuses to create anything.
inline constexpr int kNetModuleApiVersion = 1;

// The module's base name; QLibrary adds the platform's prefix and suffix
// (libsaruvok-net.so, saruvok-net.dll).
inline constexpr const char* kNetModuleName = "saruvok-net";
inline constexpr const char* kNetModuleFactory = "saruvok_net_create_news_fetch";

// The factory's type: returns a new fetch owned by the caller, or null when
// `apiVersion` is not the module's own.
using CreateNetNewsFetch = NetNewsFetch* (*)(int apiVersion, std::shared_ptr<NewsText> news,
                                             NewsFetchDone done);

} // namespace svk
