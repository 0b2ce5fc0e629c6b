// The sound server's client library (libpulse), opened at run time the first
// time a device needs it rather than mapped by the loader at start: every
// pa_* function the sound-server device calls is reached through this table.
// Only the types and constants come from the library's headers.
#pragma once

#include <pulse/pulseaudio.h>

#include "runtime/FunctionTable.h"

#include <string>

// Every libpulse function the sound-server devices (output and input) use:
// its prefix, and its name in the table.
#define SVK_PULSE_FUNCTIONS(X)                                                                     \
    X(pa_, threaded_mainloop_new)                                                                  \
    X(pa_, threaded_mainloop_free)                                                                 \
    X(pa_, threaded_mainloop_start)                                                                \
    X(pa_, threaded_mainloop_stop)                                                                 \
    X(pa_, threaded_mainloop_lock)                                                                 \
    X(pa_, threaded_mainloop_unlock)                                                               \
    X(pa_, threaded_mainloop_wait)                                                                 \
    X(pa_, threaded_mainloop_signal)                                                               \
    X(pa_, threaded_mainloop_get_api)                                                              \
    X(pa_, context_new)                                                                            \
    X(pa_, context_connect)                                                                        \
    X(pa_, context_disconnect)                                                                     \
    X(pa_, context_unref)                                                                          \
    X(pa_, context_errno)                                                                          \
    X(pa_, context_get_state)                                                                      \
    X(pa_, context_set_state_callback)                                                             \
    X(pa_, context_rttime_new)                                                                     \
    X(pa_, stream_new)                                                                             \
    X(pa_, stream_connect_playback)                                                                \
    X(pa_, stream_connect_record)                                                                  \
    X(pa_, stream_set_read_callback)                                                               \
    X(pa_, stream_peek)                                                                            \
    X(pa_, stream_drop)                                                                            \
    X(pa_, stream_readable_size)                                                                   \
    X(pa_, context_get_source_info_list)                                                           \
    X(pa_, context_get_server_info)                                                                \
    X(pa_, operation_get_state)                                                                    \
    X(pa_, stream_disconnect)                                                                      \
    X(pa_, stream_unref)                                                                           \
    X(pa_, stream_get_state)                                                                       \
    X(pa_, stream_set_state_callback)                                                              \
    X(pa_, stream_set_write_callback)                                                              \
    X(pa_, stream_writable_size)                                                                   \
    X(pa_, stream_write)                                                                           \
    X(pa_, stream_trigger)                                                                         \
    X(pa_, stream_drain)                                                                           \
    X(pa_, stream_flush)                                                                           \
    X(pa_, stream_update_timing_info)                                                              \
    X(pa_, stream_get_timing_info)                                                                 \
    X(pa_, stream_get_latency)                                                                     \
    X(pa_, stream_get_time)                                                                        \
    X(pa_, stream_get_sample_spec)                                                                 \
    X(pa_, operation_unref)                                                                        \
    X(pa_, operation_cancel)                                                                       \
    X(pa_, strerror)                                                                               \
    X(pa_, rtclock_now)                                                                            \
    X(pa_, usec_to_bytes)                                                                          \
    X(pa_, bytes_to_usec)                                                                          \
    X(pa_, sample_spec_valid)

namespace svk {

struct PulseApi {
    SVK_PULSE_FUNCTIONS(SVK_TABLE_MEMBER)
};

// Opens `libraryName` and fills the table (runtime::loadFunctionTable). A
// library that was opened stays open for the life of the process.
bool loadPulseApi(const char* libraryName, PulseApi& api, std::string& error);

// The process's one table over libpulse.so.0, loaded on the first call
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
