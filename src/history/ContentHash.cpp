// XXH3-128 of a lesson file's bytes, read in chunks.
#include "history/ContentHash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <xxhash.h>

namespace svk::history {

namespace {

// The canonical form puts the hash's bytes in big-endian order, so the text is the same on every
// host; each byte becomes two lowercase digits, high nibble first, giving 32 characters for the 16
// bytes.
std::string hex(const XXH128_hash_t& h) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, h);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : c.digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Leaves `hash` empty, so ok() is false; the detail reads as the action, the path, then the C
// library's text for `err`.
ContentHashResult failure(const std::string& path, const char* what, int err) {
    ContentHashResult r;
    r.error.failure = HistoryFailure::LessonUnreadable;
    r.error.detail = std::string(what) + " " + path + ": " + std::strerror(err);
    return r;
}

} // namespace

std::string contentHashOfBytes(const void* data, std::size_t size) {
    return hex(XXH3_128bits(data, size));
}

// If the state cannot be made or reset it stays null, and from then on add() does nothing and
// digest() returns an empty string.
ContentHasher::ContentHasher() : state_(XXH3_createState()) {
    if (state_ && XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_)) != XXH_OK) {
        XXH3_freeState(static_cast<XXH3_state_t*>(state_));
        state_ = nullptr;
    }
}

ContentHasher::~ContentHasher() {
    if (state_) XXH3_freeState(static_cast<XXH3_state_t*>(state_));
}

void ContentHasher::add(const void* data, std::size_t size) {
    if (state_ && size > 0) XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, size);
}

std::string ContentHasher::digest() const {
    return state_ ? hex(XXH3_128bits_digest(static_cast<XXH3_state_t*>(state_))) : std::string();
}

ContentHashResult contentHashOfFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return failure(path, "cannot open", errno);
    ContentHasher st;
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        if (n > 0) st.add(buf.data(), n);
        // A short read means end of file or an error, and ferror tells them apart; fread need not
        // set errno, so EIO stands in when it is zero.
        if (n < buf.size()) {
            if (std::ferror(f.get())) return failure(path, "cannot read", errno ? errno : EIO);
            break;
        }
    }
    ContentHashResult r;
    r.hash = st.digest();
    // hex() always gives 32 digits, so an empty hash here can only mean the hasher had no state.
    if (!r.ok()) return failure(path, "hash state", ENOMEM);
    return r;
}

} // namespace svk::history
