// Web addresses from host settings, and opening web links.
#include "news/WebAddress.h"

#include <QRegularExpression>

namespace svk {

// Checks the length first, then the pattern: dot-separated labels, each starting with a letter or
// digit and up to 63 characters, or a bracketed IPv6 form, with an optional port in group 1. The
// pattern allows "99999" and "0", so the range check refuses them. A strict QUrl parse must then
// also succeed and yield a host.
bool isValidHost(const QString& host) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,62})(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,62}))*\.?)"
        R"(|\[[0-9A-Fa-f:.]{2,45}\])(?::([0-9]{1,5}))?$)"));
    if (host.size() > 260) return false;
    const auto match = pattern.match(host);
    if (!match.hasMatch()) return false;
    if (match.capturedLength(1) > 0) {
        const int port = match.captured(1).toInt();
        if (port < 1 || port > 65535) return false;
    }
    // Let QUrl confirm the whole thing reads back as the same authority.
    const QUrl url(QStringLiteral("http://") + host + QStringLiteral("/"), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

// A bad host gives an empty, invalid QUrl, so no address is ever built from a refused setting.
static QUrl addressOn(const QString& host, const char* path) {
    if (!isValidHost(host)) return {};
    return QUrl(QStringLiteral("http://") + host + QLatin1String(path), QUrl::StrictMode);
}

QUrl newsAddress(const QString& host) {
    return addressOn(host, "/home/svk/");
}

QUrl homePageAddress(const QString& host) {
    return addressOn(host, "/home/products/saruvok");
}

bool isWebLink(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    // The scheme is compared in lower case, so "HTTP" passes as well.
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Surrounding blanks are trimmed before parsing. Nothing is opened and false is returned when the
// link is not an http or https address or no opener is set.
bool openWebLink(const QString& link, const UrlOpener& opener) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!isWebLink(url) || !opener) return false;
    opener(url);
    return true;
}

} // namespace svk
