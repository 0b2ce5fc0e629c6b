// The element sounds made at another speed, kept by what was stretched (the
// mixed bytes, so a new lesson, overlap or element never meets an old entry)
// and the speed. Bounded by bytes; the least recently used entry goes first.
#pragma once

#include "runner/StretchPort.h"

#include <cstdint>
#include <list>
#include <vector>

namespace svk {

class StretchedSounds {
public:
    explicit StretchedSounds(size_t capacityBytes = size_t(96) << 20) : capacity_(capacityBytes) {}

    // The stretched sound of `mix` at `speedPercent`, or null.
    SoundBytes find(const std::vector<char>& mix, int speedPercent);
    void put(SoundBytes mix, int speedPercent, SoundBytes stretched);
    // Whether a stretch of `mix` at `speedPercent` has been asked for and not
    // yet come back (so it is not asked twice).
    bool pending(const std::vector<char>& mix, int speedPercent) const;
    void setPending(const std::vector<char>& mix, int speedPercent, bool on);

    size_t bytes() const { return bytes_; }
    size_t size() const { return entries_.size(); }
    void clear();

private:
    struct Entry {
        uint64_t hash;
        int speed;
        SoundBytes mix, stretched;
    };
    static uint64_t hashOf(const std::vector<char>& mix);
    void trim();

    size_t capacity_;
    size_t bytes_ = 0;
    std::list<Entry> entries_; // most recently used first
    std::vector<std::pair<uint64_t, int>> pending_;
};

} // namespace svk
