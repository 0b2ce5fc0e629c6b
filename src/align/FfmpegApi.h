// FFmpeg's libraries, opened at run time by the first file that needs them
// (a video, an M4A or a subtitle track) rather than mapped by the loader:
// with their codecs' own libraries they take about 25 MB, which a recording
// libsndfile reads (WAV, FLAC, Ogg, MP3) never needs. Every function the
// media files use is reached through this table; only the types, constants
// and inline helpers come from the headers.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "runtime/FunctionTable.h"

#define SVK_AVFORMAT_FUNCTIONS(X)                                                                  \
    X(, avformat_open_input)                                                                       \
    X(, avformat_find_stream_info)                                                                 \
    X(, avformat_close_input)                                                                      \
    X(, av_probe_input_format)                                                                     \
    X(, av_read_frame)                                                                             \
    X(, av_stream_get_side_data)
#define SVK_AVCODEC_FUNCTIONS(X)                                                                   \
    X(, avcodec_get_name)                                                                          \
    X(, avcodec_find_decoder)                                                                      \
    X(, avcodec_alloc_context3)                                                                    \
    X(, avcodec_free_context)                                                                      \
    X(, avcodec_parameters_to_context)                                                             \
    X(, avcodec_open2)                                                                             \
    X(, avcodec_send_packet)                                                                       \
    X(, avcodec_receive_frame)                                                                     \
    X(, avcodec_decode_subtitle2)                                                                  \
    X(, avcodec_descriptor_get)                                                                    \
    X(, avsubtitle_free)                                                                           \
    X(, av_packet_alloc)                                                                           \
    X(, av_packet_free)                                                                            \
    X(, av_packet_unref)                                                                           \
    X(, av_packet_get_side_data)
#define SVK_SWRESAMPLE_FUNCTIONS(X)                                                                \
    X(, swr_alloc_set_opts2)                                                                       \
    X(, swr_init)                                                                                  \
    X(, swr_convert)                                                                               \
    X(, swr_get_out_samples)                                                                       \
    X(, swr_free)
#define SVK_AVUTIL_FUNCTIONS(X)                                                                    \
    X(, av_dict_get)                                                                               \
    X(, av_dict_set)                                                                               \
    X(, av_dict_free)                                                                              \
    X(, av_log_set_level)                                                                          \
    X(, av_match_list)                                                                             \
    X(, av_strerror)                                                                               \
    X(, av_rescale)                                                                                \
    X(, av_rescale_q)                                                                              \
    X(, av_frame_alloc)                                                                            \
    X(, av_frame_free)                                                                             \
    X(, av_frame_unref)                                                                            \
    X(, av_channel_layout_copy)                                                                    \
    X(, av_channel_layout_default)                                                                 \
    X(, av_channel_layout_from_mask)                                                               \
    X(, av_channel_layout_uninit)

namespace svk::align {

struct FfmpegApi {
    SVK_AVFORMAT_FUNCTIONS(SVK_TABLE_MEMBER)
    SVK_AVCODEC_FUNCTIONS(SVK_TABLE_MEMBER)
    SVK_SWRESAMPLE_FUNCTIONS(SVK_TABLE_MEMBER)
    SVK_AVUTIL_FUNCTIONS(SVK_TABLE_MEMBER)
};

// The process's one table, loaded on the first call; throws AudioError
// (Unsupported) when the libraries cannot be opened.
const FfmpegApi& ffmpeg();

} // namespace svk::align
