// Filling the libsndfile function table through the run-time library loader.
#include "audio/SndfileApi.h"

#include "runtime/FunctionTable.h"

namespace svk {

namespace {

bool loadShared(SndfileApi& api, std::string& error) {
    return loadSndfileApi(kSndfileLibraryName, api, error);
}

} // namespace

bool loadSndfileApi(const char* libraryName, SndfileApi& api, std::string& error) {
#define SVK_SNDFILE_SLOT(name) runtime::FunctionSlot("sf_" #name, &api.name),
    return runtime::loadFunctionTable("the audio file library", libraryName,
                                      {SVK_SNDFILE_FUNCTIONS(SVK_SNDFILE_SLOT)}, error);
#undef SVK_SNDFILE_SLOT
}

const SndfileApi* sharedSndfileApi(std::string& error) {
    return runtime::SharedFunctionTable<SndfileApi, loadShared>::get(error);
}

} // namespace svk
