// Filling the FFmpeg function table through the run-time library loader,
// each library by the soname of the headers the code was built with.
#include "align/FfmpegApi.h"

#include "align/AudioSource.h"

#include <string>

namespace svk::align {

namespace {

#define SVK_SONAME(lib, major) ("lib" lib ".so." + std::to_string(major))

bool loadShared(FfmpegApi& api, std::string& error) {
    return runtime::loadFunctionTable("FFmpeg's container library",
                                      SVK_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR).c_str(),
                                      {SVK_AVFORMAT_FUNCTIONS(SVK_TABLE_SLOT)}, error) &&
           runtime::loadFunctionTable("FFmpeg's codec library",
                                      SVK_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR).c_str(),
                                      {SVK_AVCODEC_FUNCTIONS(SVK_TABLE_SLOT)}, error) &&
           runtime::loadFunctionTable("FFmpeg's resampling library",
                                      SVK_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR).c_str(),
                                      {SVK_SWRESAMPLE_FUNCTIONS(SVK_TABLE_SLOT)}, error) &&
           runtime::loadFunctionTable("FFmpeg's utility library",
                                      SVK_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR).c_str(),
                                      {SVK_AVUTIL_FUNCTIONS(SVK_TABLE_SLOT)}, error);
}

} // namespace

const FfmpegApi& ffmpeg() {
    std::string error;
    const FfmpegApi* api = runtime::SharedFunctionTable<FfmpegApi, loadShared>::get(error);
    if (!api)
        throw AudioError(AudioFailure::Unsupported,
                         "the libraries that read video and other media files are missing", error);
    return *api;
}

} // namespace svk::align
