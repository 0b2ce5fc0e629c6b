// RIFF WAVE writer: header, 16-byte PCM "fmt " chunk, "data" chunk.
#include "WavFile.h"

#include "model/FileAccess.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace svk {

namespace {

void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
}

} // namespace

void writeWavFile(const std::string& path, const tWAVEFORMATEX& format, const char* data,
                  size_t bytes) {
    const bool pad = bytes % 2 != 0;
    // RIFF size: "WAVE", the fmt chunk (8 + 16) and the data chunk (8 + bytes).
    const uint64_t riffSize = 4 + 24 + 8 + static_cast<uint64_t>(bytes) + (pad ? 1 : 0);
    if (riffSize > UINT32_MAX)
        throw std::runtime_error(path + ": too much audio for one WAVE file");

    std::string head;
    head += "RIFF";
    put32(head, static_cast<uint32_t>(riffSize));
    head += "WAVE";
    head += "fmt ";
    put32(head, 16);
    put16(head, format.wFormatTag);
    put16(head, format.nChannels);
    put32(head, format.nSamplesPerSec);
    put32(head, format.nAvgBytesPerSec);
    put16(head, format.nBlockAlign);
    put16(head, format.wBitsPerSample);
    head += "data";
    put32(head, static_cast<uint32_t>(bytes));

    // A fresh temporary file renamed over the target (a link there is
    // replaced, never followed; a device or FIFO is refused).
    replaceFileAtomically(path, [&](int fd) -> std::string {
        const char zero = 0;
        if (!writeAll(fd, head.data(), head.size()) || !writeAll(fd, data, bytes) ||
            (pad && !writeAll(fd, &zero, 1)))
            return std::strerror(errno);
        return {};
    });
}

} // namespace svk
