// The recording's sample format as a lesson file stores it (the 18-byte
// WAVEFORMATEX record of a "fmt " chunk).
#pragma once
#include <cstdint>

struct tWAVEFORMATEX {
    uint16_t wFormatTag = 0; // 1 = PCM
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0; // frames per second
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0; // bytes per frame
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;

    bool operator==(const tWAVEFORMATEX&) const = default;
};
