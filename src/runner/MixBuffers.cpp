// The mix buffer pair: zero-filled buffers in two alternating slots.
#include "runner/MixBuffers.h"

#include <new>
#include <stdexcept>

namespace svk {

bool MixBufferPair::allocMixBuf(uint32_t bytes) {
    std::vector<char>& slot = slots_[slot_];
    std::vector<char>().swap(slot); // free first: the old buffer may be large
    held_[slot_] = false;
    mixSize_ = 0;
    try {
        slot.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    held_[slot_] = true;
    mixSize_ = bytes;
    return true;
}

char* MixBufferPair::buffer() {
    if (!held_[slot_]) return nullptr;
    // An empty buffer still has an address the player can be handed.
    static char empty = 0;
    return slots_[slot_].empty() ? &empty : slots_[slot_].data();
}

} // namespace svk
