// The pair of mix buffers through which every mixed sound goes to the player:
// a buffer is filled in the slot the toggle names, handed to the player, and
// then the toggle flips, so the buffer still playing is never freed while the
// next one is built.
#pragma once

#include <cstdint>
#include <vector>

namespace svk {

class MixBufferPair {
public:
    // Frees the current slot's buffer and puts a zero-filled one of `bytes`
    // bytes there; records `bytes` as the mix size. False (slot empty, size 0)
    // when the memory cannot be had.
    bool allocMixBuf(uint32_t bytes);
    // The current slot's buffer (nullptr when it holds none).
    char* buffer();
    uint32_t mixSize() const { return mixSize_; }
    void toggle() { slot_ ^= 1; }
    int slot() const { return slot_; }

private:
    std::vector<char> slots_[2];
    bool held_[2] = {false, false};
    int slot_ = 0;
    uint32_t mixSize_ = 0;
};

} // namespace svk
