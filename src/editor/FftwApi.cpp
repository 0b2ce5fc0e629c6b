// Filling the FFTW function table through the run-time library loader.
#include "editor/FftwApi.h"

namespace svk::editor {

namespace {

bool loadShared(FftwApi& api, std::string& error) {
    return runtime::loadFunctionTable("the FFT library", "libfftw3f.so.3",
                                      {SVK_FFTW_FUNCTIONS(SVK_TABLE_SLOT)}, error);
}

} // namespace

const FftwApi* sharedFftwApi(std::string& error) {
    return runtime::SharedFunctionTable<FftwApi, loadShared>::get(error);
}

} // namespace svk::editor
