// libsndfile, opened at run time on the first save or load of a take rather
// than mapped by the loader at start: it brings its codecs (FLAC, Vorbis,
// Opus, MP3...) with it, and the player's start must not pay for them. Every
// sf_* function the takes use is reached through this table; only the types
// and constants come from the library's header.
#pragma once

#include <sndfile.h>

#include "runtime/FunctionTable.h"

#include <string>

// Every libsndfile function the takes use: its prefix, and its name in the table.
#define SVK_SNDFILE_FUNCTIONS(X)                                                                   \
    X(sf_, open)                                                                                   \
    X(sf_, open_virtual)                                                                           \
    X(sf_, close)                                                                                  \
    X(sf_, readf_short)                                                                            \
    X(sf_, writef_short)                                                                           \
    X(sf_, strerror)                                                                               \
    X(sf_, format_check)

namespace svk {

struct SndfileApi {
    SVK_SNDFILE_FUNCTIONS(SVK_TABLE_MEMBER)
};

// Opens `libraryName` and fills the table (runtime::loadFunctionTable).
bool loadSndfileApi(const char* libraryName, SndfileApi& api, std::string& error);

// The process's one table over libsndfile.so.1, loaded on the first
// call; null with the reason in `error` when it cannot be.
const SndfileApi* sharedSndfileApi(std::string& error);

} // namespace svk
