// libsndfile, opened at run time on the first save or load of a take rather
// than mapped by the loader at start: it brings its codecs (FLAC, Vorbis,
// Opus, MP3...) with it, and the player's start must not pay for them. Every
// sf_* function the takes use is reached through this table; only the types
// and constants come from the library's header.
#pragma once

#include <sndfile.h>

#include <string>

// Every libsndfile function the takes use, by its name without the "sf_" prefix.
#define SVK_SNDFILE_FUNCTIONS(X)                                                                   \
    X(open)                                                                                        \
    X(open_virtual)                                                                                \
    X(close)                                                                                       \
    X(readf_short)                                                                                 \
    X(writef_short)                                                                                \
    X(strerror)                                                                                    \
    X(format_check)

namespace svk {

// The name the library is opened by: its run-time soname.
inline constexpr const char* kSndfileLibraryName = "libsndfile.so.1";

struct SndfileApi {
#define SVK_SNDFILE_MEMBER(name) decltype(&::sf_##name) name = nullptr;
    SVK_SNDFILE_FUNCTIONS(SVK_SNDFILE_MEMBER)
#undef SVK_SNDFILE_MEMBER
};

// Opens `libraryName` and looks up every function of the table; false with
// the reason in `error` (the library is then not kept open).
bool loadSndfileApi(const char* libraryName, SndfileApi& api, std::string& error);

// The process's one table over kSndfileLibraryName, loaded on the first
// call; null with the reason in `error` when it cannot be.
const SndfileApi* sharedSndfileApi(std::string& error);

} // namespace svk
