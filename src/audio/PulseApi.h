// The sound server's client library (libpulse), opened at run time the first
// time a device needs it rather than mapped by the loader at start: every
// pa_* function the sound-server device calls is reached through this table.
// Only the types and constants come from the library's headers.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

// Every libpulse function the sound-server devices (output and input) use, by its name without
// the "pa_" prefix.
#define SVK_PULSE_FUNCTIONS(X)                                                                     \
    X(threaded_mainloop_new)                                                                       \
    X(threaded_mainloop_free)                                                                      \
    X(threaded_mainloop_start)                                                                     \
    X(threaded_mainloop_stop)                                                                      \
    X(threaded_mainloop_lock)                                                                      \
    X(threaded_mainloop_unlock)                                                                    \
    X(threaded_mainloop_wait)                                                                      \
    X(threaded_mainloop_signal)                                                                    \
    X(threaded_mainloop_get_api)                                                                   \
    X(context_new)                                                                                 \
    X(context_connect)                                                                             \
    X(context_disconnect)                                                                          \
    X(context_unref)                                                                               \
    X(context_errno)                                                                               \
    X(context_get_state)                                                                           \
    X(context_set_state_callback)                                                                  \
    X(context_rttime_new)                                                                          \
    X(stream_new)                                                                                  \
    X(stream_connect_playback)                                                                     \
    X(stream_connect_record)                                                                       \
    X(stream_set_read_callback)                                                                    \
    X(stream_peek)                                                                                 \
    X(stream_drop)                                                                                 \
    X(stream_readable_size)                                                                        \
    X(context_get_source_info_list)                                                                \
    X(context_get_server_info)                                                                     \
    X(operation_get_state)                                                                         \
    X(stream_disconnect)                                                                           \
    X(stream_unref)                                                                                \
    X(stream_get_state)                                                                            \
    X(stream_set_state_callback)                                                                   \
    X(stream_set_write_callback)                                                                   \
    X(stream_writable_size)                                                                        \
    X(stream_write)                                                                                \
    X(stream_trigger)                                                                              \
    X(stream_drain)                                                                                \
    X(stream_flush)                                                                                \
    X(stream_update_timing_info)                                                                   \
    X(stream_get_timing_info)                                                                      \
    X(stream_get_latency)                                                                          \
    X(stream_get_time)                                                                             \
    X(stream_get_sample_spec)                                                                      \
    X(operation_unref)                                                                             \
    X(operation_cancel)                                                                            \
    X(strerror)                                                                                    \
    X(rtclock_now)                                                                                 \
    X(usec_to_bytes)                                                                               \
    X(bytes_to_usec)                                                                               \
    X(sample_spec_valid)

namespace svk {

// The name the library is opened by: its run-time soname.
inline constexpr const char* kPulseLibraryName = "libpulse.so.0";

struct PulseApi {
#define SVK_PULSE_MEMBER(name) decltype(&::pa_##name) name = nullptr;
    SVK_PULSE_FUNCTIONS(SVK_PULSE_MEMBER)
#undef SVK_PULSE_MEMBER
};

// Opens `libraryName` and looks up every function of the table. On failure
// returns false, leaves `api` unusable and says in `error` what was missing;
// the library is then not kept open. A library that was opened stays open
// for the life of the process.
bool loadPulseApi(const char* libraryName, PulseApi& api, std::string& error);

// The process's one table over kPulseLibraryName, loaded on the first call
// (or by preloadSoundServerLibrary()); concurrent callers wait for that one
// load. Null when the library or one of its functions is missing, with the
// reason in `error`.
const PulseApi* sharedPulseApi(std::string& error);

// Starts loading the shared table on a thread of its own and returns at once;
// nothing when it is loaded already.
void preloadPulseApi();

// The end of a device's connection, with the main loop's lock held: the
// stream's and the context's callbacks are cleared first, so that none runs
// on a device half gone, then both are disconnected and released and set to
// null. Either may be null already.
void releaseStreamLocked(const PulseApi& lib, pa_stream*& stream, pa_context*& context);

} // namespace svk
