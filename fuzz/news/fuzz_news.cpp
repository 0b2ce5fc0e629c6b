// Fuzzes the news page path: code page 932 decoding, finding the snippets,
// splitting each one and cleaning its body.
#include "news/NewsSnippets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString page = svk::decodeNewsPage(bytes);
    for (const QString& whole : svk::findSnippets(page)) {
        (void)svk::parseSnippet(whole);
    }
    (void)svk::cleanSnippetBody(page);
    for (const QString& item : page.split(u','))
        (void)svk::parseNewsInt(item);
    return 0;
}
