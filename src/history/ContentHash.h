// The identity of a lesson file: a hash of its content, so a renamed or moved
// file keeps its history and a changed file starts a new one.
//
// XXH3-128 (libxxhash): the identity needs no protection against a forger,
// only a negligible chance that two different lesson files collide, which 128
// bits give; XXH3 hashes at memory speed (several GB/s), many times faster than
// SHA-256 without CPU extensions, so hashing an hour-long lesson on load costs
// next to nothing. The file is read in 1 MiB chunks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "history/HistoryError.h"

namespace svk::history {

struct ContentHashResult {
    std::string hash; // 32 lowercase hex digits; empty on failure
    ErrorText error;
    bool ok() const { return !hash.empty(); }
};

ContentHashResult contentHashOfFile(const std::string& path);
std::string contentHashOfBytes(const void* data, std::size_t size);

// The same hash of bytes that arrive in parts, for a reader that goes
// through the file anyway and should not read it a second time.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;
    void add(const void* data, std::size_t size);
    std::string digest() const; // empty when the hash state could not be made

private:
    void* state_; // XXH3_state_t, kept out of this header
};

} // namespace svk::history
