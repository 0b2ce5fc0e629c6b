// Explanation-file parser (see ExplanationFile.h).
#include "mainwindow/ExplanationFile.h"

#include "model/FileAccess.h"

namespace svk {

namespace {

// Byte length of the character starting at text[i].
size_t charLen(std::string_view text, size_t i) {
    if (isCp932Lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) return 2;
    return 1;
}

// Removes CR LF pairs, ASCII spaces and full-width spaces (0x81 0x40),
// character by character.
std::string stripOkBody(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size();) {
        size_t n = charLen(body, i);
        if (n == 2) {
            if (!(body[i] == '\x81' && body[i + 1] == '\x40')) out.append(body.substr(i, 2));
        } else if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            n = 2;
        } else if (body[i] != ' ') {
            out.push_back(body[i]);
        }
        i += n;
    }
    return out;
}

bool isBlankOrControl(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= ' ';
}

} // namespace

int countOkItems(std::string_view rawBody) {
    const std::string s = stripOkBody(rawBody);
    // A NUL ends the list, as it ends the text the list is read from.
    const size_t end = s.find('\0') == std::string::npos ? s.size() : s.find('\0');
    size_t p = 0;
    int items = 0;
    auto skipBlanks = [&] {
        while (p < end && isBlankOrControl(s[p]))
            ++p;
    };
    skipBlanks();
    while (p < end) {
        if (s[p] == '"') {
            // A quoted item runs to the closing quote; a doubled quote is a quote.
            ++p;
            while (p < end) {
                if (s[p] == '"') {
                    if (p + 1 < end && s[p + 1] == '"') {
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                p += charLen(s, p);
            }
        } else {
            while (p < end && !isBlankOrControl(s[p]) && s[p] != ',')
                p += charLen(s, p);
        }
        ++items;
        skipBlanks();
        if (p < end && s[p] == ',') {
            if (p + 1 >= end) ++items; // a comma at the very end adds one empty item
            do {
                ++p;
            } while (p < end && isBlankOrControl(s[p]));
        }
    }
    return items;
}

std::string unescapeCmBody(std::string_view body) {
    // Pass 1: backslash + 'n' -> CR LF.
    std::string first;
    first.reserve(body.size() + 8);
    for (size_t i = 0; i < body.size();) {
        size_t n = charLen(body, i);
        if (n == 1 && body[i] == '\\' && i + 1 < body.size() && body[i + 1] == 'n') {
            first += "\r\n";
            i += 2;
            continue;
        }
        first.append(body.substr(i, n));
        i += n;
    }
    // Pass 2: two backslashes -> one.
    std::string out;
    out.reserve(first.size());
    for (size_t i = 0; i < first.size();) {
        size_t n = charLen(first, i);
        if (n == 1 && first[i] == '\\' && i + 1 < first.size() && first[i + 1] == '\\') {
            out.push_back('\\');
            i += 2;
            continue;
        }
        out.append(first, i, n);
        i += n;
    }
    return out;
}

std::string readExplanationFile(const std::string& path) {
    return readRegularFile(path, kMaxExplanationFileBytes);
}

std::vector<SharedText> parseCmFile(std::string_view text, int sentenceCount) {
    std::vector<SharedText> comments(sentenceCount > 0 ? static_cast<size_t>(sentenceCount) : 0);
    long long index = 0; // sentences that have received a comment so far
    long long span = 0;  // sentences each "[cm]" line covers
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The recognised tags are plain ASCII, so a line that starts with one
        // has at least five characters exactly when it has five bytes.
        if (line.size() < 5) continue;
        const std::string_view tag = line.substr(0, 4);
        const std::string_view body = line.substr(4);
        if (tag == "[cm]") {
            const SharedText cm = unescapeCmBody(body);
            const long long count = static_cast<long long>(comments.size());
            for (long long k = index; k < index + span && k < count; ++k)
                comments[static_cast<size_t>(k)] = cm;
            index += span;
        } else if (tag == "[ok]") {
            span = countOkItems(body);
        } else if (tag == "[jp]") {
            span = 2;
        }
    }
    return comments;
}

} // namespace svk
