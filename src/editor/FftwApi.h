// FFTW (single precision), opened at run time on the first spectrogram
// rather than mapped by the loader at start: most editing sessions never
// look at one, and the player's start must not pay for the library. Only the
// types come from the library's header.
#pragma once

#include <fftw3.h>

#include "runtime/FunctionTable.h"

#include <string>

// Every FFTW function the spectrogram uses: its prefix, and its name in the table.
#define SVK_FFTW_FUNCTIONS(X)                                                                      \
    X(fftwf_, plan_dft_r2c_1d)                                                                     \
    X(fftwf_, execute_dft_r2c)                                                                     \
    X(fftwf_, destroy_plan)                                                                        \
    X(fftwf_, malloc)                                                                              \
    X(fftwf_, free)

namespace svk::editor {

struct FftwApi {
    SVK_FFTW_FUNCTIONS(SVK_TABLE_MEMBER)
};

// The process's one table over libfftw3f.so.3, loaded on the first call;
// null with the reason in `error` when it cannot be.
const FftwApi* sharedFftwApi(std::string& error);

} // namespace svk::editor
