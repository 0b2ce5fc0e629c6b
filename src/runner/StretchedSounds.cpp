// The bounded cache of stretched element sounds (see StretchedSounds.h).
#include "runner/StretchedSounds.h"

#include <algorithm>
#include <cstring>

namespace svk {

uint64_t StretchedSounds::hashOf(const std::vector<char>& mix) {
    // FNV-1a over 8-byte words: a sentence's mix is hashed in well under a
    // millisecond, and a match is confirmed byte for byte anyway.
    uint64_t h = 1469598103934665603ull ^ mix.size();
    const size_t words = mix.size() / 8;
    for (size_t i = 0; i < words; ++i) {
        uint64_t w;
        std::memcpy(&w, mix.data() + i * 8, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    for (size_t i = words * 8; i < mix.size(); ++i)
        h = (h ^ static_cast<unsigned char>(mix[i])) * 1099511628211ull;
    return h;
}

SoundBytes StretchedSounds::find(const std::vector<char>& mix, int speedPercent) {
    const uint64_t h = hashOf(mix);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->hash == h && it->speed == speedPercent && *it->mix == mix) {
            entries_.splice(entries_.begin(), entries_, it);
            return it->stretched;
        }
    return nullptr;
}

void StretchedSounds::put(SoundBytes mix, int speedPercent, SoundBytes stretched) {
    if (!mix || !stretched) return;
    setPending(*mix, speedPercent, false);
    if (find(*mix, speedPercent)) return;
    bytes_ += mix->size() + stretched->size();
    entries_.push_front({hashOf(*mix), speedPercent, std::move(mix), std::move(stretched)});
    trim();
}

bool StretchedSounds::pending(const std::vector<char>& mix, int speedPercent) const {
    return std::find(pending_.begin(), pending_.end(), std::pair(hashOf(mix), speedPercent)) !=
           pending_.end();
}

void StretchedSounds::setPending(const std::vector<char>& mix, int speedPercent, bool on) {
    const std::pair key(hashOf(mix), speedPercent);
    auto it = std::find(pending_.begin(), pending_.end(), key);
    if (on && it == pending_.end()) pending_.push_back(key);
    if (!on && it != pending_.end()) pending_.erase(it);
}

void StretchedSounds::trim() {
    // The newest entry stays even when it alone is over the bound: it is
    // the one about to play.
    while (bytes_ > capacity_ && entries_.size() > 1) {
        const Entry& e = entries_.back();
        bytes_ -= e.mix->size() + e.stretched->size();
        entries_.pop_back();
    }
}

void StretchedSounds::clear() {
    entries_.clear();
    pending_.clear();
    bytes_ = 0;
}

} // namespace svk
