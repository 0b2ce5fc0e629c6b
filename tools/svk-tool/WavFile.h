// Writing PCM samples as a RIFF WAVE file (a "fmt " chunk and a "data" chunk).
#pragma once
#include "model/WaveFormat.h"

#include <cstddef>
#include <string>

namespace svk {

// Writes the samples with the given format to path; the file appears only
// when it has been written completely. Throws std::runtime_error with a
// message naming the file on any failure.
void writeWavFile(const std::string& path, const tWAVEFORMATEX& format, const char* data,
                  size_t bytes);

} // namespace svk
