// RIFF WAVE files written by libsndfile: for PCM it writes the 44-byte
// header (a 16-byte "fmt " chunk, then "data") and pads an odd data chunk,
// byte for byte what the render tests compare.
#include "WavFile.h"

#include "model/FileAccess.h"

#include <sndfile.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace svk {

namespace {

constexpr uint16_t kWaveFormatPcm = 1;

// libsndfile's subformat for PCM samples of `bits` bits, or 0 for none.
int pcmSubformat(uint16_t bits) {
    switch (bits) {
    case 8:
        return SF_FORMAT_PCM_U8; // WAVE keeps 8-bit samples unsigned
    case 16:
        return SF_FORMAT_PCM_16;
    case 24:
        return SF_FORMAT_PCM_24;
    case 32:
        return SF_FORMAT_PCM_32;
    default:
        return 0;
    }
}

} // namespace

void writeWavFile(const std::string& path, const tWAVEFORMATEX& format, const char* data,
                  size_t bytes) {
    // libsndfile derives the block align and the byte rate from the channels
    // and the sample size: a format whose fields disagree with them would
    // come out with another header than the lesson's.
    const int subformat = pcmSubformat(format.wBitsPerSample);
    const uint32_t blockAlign = uint32_t(format.nChannels) * (format.wBitsPerSample / 8);
    if (format.wFormatTag != kWaveFormatPcm || subformat == 0 || format.nChannels == 0 ||
        format.nBlockAlign != blockAlign ||
        uint64_t(format.nAvgBytesPerSec) != uint64_t(format.nSamplesPerSec) * blockAlign)
        throw std::runtime_error(
            path + ": the lesson's sound format (tag " + std::to_string(format.wFormatTag) + ", " +
            std::to_string(format.nChannels) + " channels of " +
            std::to_string(format.wBitsPerSample) + " bits, block align " +
            std::to_string(format.nBlockAlign) + ") cannot be written as a WAVE file");
    // RIFF size: "WAVE", the fmt chunk (8 + 16) and the data chunk (8 + bytes, padded).
    if (4 + 24 + 8 + uint64_t(bytes) + bytes % 2 > UINT32_MAX)
        throw std::runtime_error(path + ": too much audio for one WAVE file");

    // A fresh temporary file renamed over the target (a link there is
    // replaced, never followed; a device or FIFO is refused).
    replaceFileAtomically(path, [&](int fd) -> std::string {
        SF_INFO info{};
        info.samplerate = int(format.nSamplesPerSec);
        info.channels = format.nChannels;
        info.format = SF_FORMAT_WAV | subformat;
        SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr) return sf_strerror(nullptr);
        const sf_count_t written = sf_write_raw(file, data, sf_count_t(bytes));
        std::string failure = written == sf_count_t(bytes) ? std::string() : sf_strerror(file);
        if (sf_close(file) != 0 && failure.empty()) failure = "cannot finish the WAVE header";
        return failure;
    });
}

} // namespace svk
