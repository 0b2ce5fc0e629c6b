// Filling the libsndfile function table through the run-time library loader.
#include "audio/SndfileApi.h"

#include "runtime/FunctionTable.h"

namespace svk {

namespace {

// The name the library is opened by: its run-time soname.
constexpr const char* kSndfileLibraryName = "libsndfile.so.1";

bool loadShared(SndfileApi& api, std::string& error) {
    return loadSndfileApi(kSndfileLibraryName, api, error);
}

} // namespace

bool loadSndfileApi(const char* libraryName, SndfileApi& api, std::string& error) {
    return runtime::loadFunctionTable("the audio file library", libraryName,
                                      {SVK_SNDFILE_FUNCTIONS(SVK_TABLE_SLOT)}, error);
}

const SndfileApi* sharedSndfileApi(std::string& error) {
    return runtime::SharedFunctionTable<SndfileApi, loadShared>::get(error);
}

} // namespace svk
