// Code page 932 <-> UTF-8 ("CP932": Shift_JIS with the Microsoft extensions,
// as the lessons are written): iconv on Linux, the system's own code-page
// conversion on Windows.
#include "model/Cp932.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace svk {

namespace {
#ifndef _WIN32
// It owns one iconv descriptor for its lifetime and closes it in the destructor. Copying is
// deleted so the descriptor is closed only once.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        // iconv_open reports failure as (iconv_t)-1; this becomes an EncodingError naming both
        // encodings.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw EncodingError(std::string("no converter from ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};
#endif

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
size_t utf8Length(unsigned char b) {
    // The lead byte's high bits give the length: 0xC3 gives 2 and 0xE3 gives 3. Continuation bytes
    // 0x80–0xBF and bytes 0xF8 and above count as 1.
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

// Whether a whole, well-formed UTF-8 sequence starts at `at`.
bool wholeSequence(std::string_view s, size_t at) {
    const size_t n = utf8Length(static_cast<unsigned char>(s[at]));
    // n < 2 rejects ASCII and stray bytes. The size check keeps a sequence cut off at the end of
    // the text from being read past it.
    if (n < 2 || n > s.size() - at) return false;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return false;
    return true;
}

// The count n is capped at the bytes left, so a truncated sequence is quoted only as far as it
// goes.
std::string describe(std::string_view utf8, size_t at) {
    const size_t n = std::min(utf8Length(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
    std::string_view ch = utf8.substr(at, n);
    uint32_t cp = 0;
    const auto b0 = static_cast<unsigned char>(ch[0]);
    if (n == 1)
        cp = b0;
    else {
        // 0x7F >> n keeps the lead byte's payload bits. For E3 81 82, n = 3 and the mask is 0x0F,
        // giving 0x3, then 0x3 << 6 | 0x01 and << 6 | 0x02, which is U+3042.
        cp = b0 & (0x7F >> n);
        for (size_t i = 1; i < n; ++i)
            cp = cp << 6 | (static_cast<unsigned char>(ch[i]) & 0x3F);
    }
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", cp);
    return "'" + std::string(ch) + "' (" + code + ")";
}
} // namespace

#ifdef _WIN32
namespace {
// Two calls are made: the first only measures the wide length, the second fills the buffer. Empty
// input or a failed measure gives an empty result.
std::wstring toWide(UINT codePage, DWORD flags, std::string_view in) {
    if (in.empty()) return {};
    const int n = MultiByteToWideChar(codePage, flags, in.data(), int(in.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(codePage, flags, in.data(), int(in.size()), w.data(), n);
    return w;
}

std::string fromWide(UINT codePage, std::wstring_view w, BOOL* usedDefault) {
    if (w.empty()) return {};
    // With WC_NO_BEST_FIT_CHARS, an unmappable character becomes the default character and sets
    // usedDefault instead of a look-alike. The flag is left off for UTF-8.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(codePage, flags, w.data(), int(w.size()), nullptr, 0,
                                      nullptr, usedDefault);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(codePage, flags, w.data(), int(w.size()), out.data(), n, nullptr,
                        usedDefault);
    return out;
}
} // namespace

std::string cp932ToUtf8(std::string_view in) {
    // Without MB_ERR_INVALID_CHARS, bytes that do not convert are replaced by the system rather
    // than failing the conversion.
    return fromWide(CP_UTF8, toWide(932, 0, in), nullptr);
}

std::string utf8ToCp932(std::string_view in) {
    const std::wstring wide = toWide(CP_UTF8, MB_ERR_INVALID_CHARS, in);
    // With MB_ERR_INVALID_CHARS, malformed UTF-8 makes toWide return empty, so empty output for
    // non-empty input means the text is bad.
    if (wide.empty() && !in.empty()) throw EncodingError("the text is not valid UTF-8");
    BOOL usedDefault = FALSE;
    std::string out = fromWide(932, wide, &usedDefault);
    if (!usedDefault) return out;
    // Name the first character that code page 932 cannot hold.
    for (size_t at = 0; at < in.size(); at += utf8Length(static_cast<unsigned char>(in[at]))) {
        BOOL lost = FALSE;
        const size_t n = std::min(utf8Length(static_cast<unsigned char>(in[at])), in.size() - at);
        fromWide(932, toWide(CP_UTF8, 0, in.substr(at, n)), &lost);
        if (lost)
            throw EncodingError("the character " + describe(in, at) +
                                " cannot be written in code page 932");
    }
    // This is reached when the whole text lost a character but no single character does when
    // converted alone.
    throw EncodingError("the text cannot be written in code page 932");
}
#else
std::string cp932ToUtf8(std::string_view in) {
    // thread_local gives each thread its own descriptor. The reset below clears any shift state
    // left from an earlier call.
    thread_local Iconv conv("UTF-8", "CP932");
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    // Output goes through a 256-byte buffer. E2BIG only means the buffer filled, so the loop
    // appends it and carries on.
    char buf[256];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t r = iconv(conv.get(), &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (cut off at the end): one byte does not convert.
            out += "\xEF\xBF\xBD";
            ++src;
            --srcLeft;
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::string utf8ToCp932(std::string_view in) {
    thread_local Iconv conv("CP932", "UTF-8");
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size());
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[256];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t r = iconv(conv.get(), &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // iconv has left src at the byte it could not convert, so this is that byte's offset
            // in the input.
            const size_t at = static_cast<size_t>(src - in.data());
            // EILSEQ at a whole sequence means valid UTF-8 that code page 932 lacks. Anything else
            // is malformed or truncated (EINVAL) input.
            if (errno == EILSEQ && wholeSequence(in, at))
                throw EncodingError("the character " + describe(in, at) +
                                    " cannot be written in code page 932");
            throw EncodingError("the text is not valid UTF-8 at byte " + std::to_string(at));
        }
    }
    return out;
}

#endif

} // namespace svk
