// The audio files libsndfile opens, read through it as they always were.
#pragma once
#include "align/FrameDecoder.h"

#include <memory>
#include <string>

namespace svk::align {

// The decoder for the file, or null when libsndfile does not open it.
std::unique_ptr<FrameDecoder> openWithSndfile(const std::string& path);

} // namespace svk::align
