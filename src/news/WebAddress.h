// The maker's web addresses (news page, home page) built from a host setting,
// the check of a host setting, and how links are handed to the desktop's
// browser (only http and https addresses ever are).
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace svk {

// Defaults of the host settings: names in the reserved ".example" domain, so
// nothing is sent anywhere until a real host is configured.
inline constexpr const char* kDefaultNewsHost = "news.saruvok.example";
inline constexpr const char* kDefaultHomeHost = "www.saruvok.example";

// True for "HOST" or "HOST:PORT": a DNS name or IPv4 address (letters,
// digits, '-', '.'), or a bracketed IPv6 address, and a port 1..65535. Anything
// else (a path, a query, user info, blanks) is refused, so a setting can only
// choose the host, never the path that is fetched.
bool isValidHost(const QString& host);

// "http://" + host + "/home/svk/"; an invalid URL when the host is not valid.
QUrl newsAddress(const QString& host);
// "http://" + host + "/home/products/saruvok"; invalid URL for a bad host.
QUrl homePageAddress(const QString& host);

// True when the text is an absolute http or https address with a host.
bool isWebLink(const QUrl& url);

// Hands an address to the desktop's default browser. Replaceable so that tests
// can record what would be opened.
using UrlOpener = std::function<void(const QUrl&)>;
// The real opener: QDesktopServices::openUrl (or `open` in tests). When no
// browser can be started it says so in a Japanese message that shows the
// address as plain text the learner can select and copy (a dialog named
// "noBrowserDialog", its address label "noBrowserAddress").
UrlOpener desktopUrlOpener(std::function<bool(const QUrl&)> open = {});

// The message of a link no browser could open; shown without blocking.
void showAddressWithoutBrowser(const QUrl& url);

// Opens `link` with `opener` when it is a web link; returns whether it did.
bool openWebLink(const QString& link, const UrlOpener& opener);

} // namespace svk
