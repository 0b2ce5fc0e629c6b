// Filling the libpulse function table through the run-time library loader.
#include "audio/PulseApi.h"

#include "runtime/FunctionTable.h"

namespace svk {

namespace {

// The name the library is opened by: its run-time soname.
constexpr const char* kPulseLibraryName = "libpulse.so.0";

bool loadShared(PulseApi& api, std::string& error) {
    return loadPulseApi(kPulseLibraryName, api, error);
}

using SharedPulse = runtime::SharedFunctionTable<PulseApi, loadShared>;

} // namespace

bool loadPulseApi(const char* libraryName, PulseApi& api, std::string& error) {
    return runtime::loadFunctionTable("the sound server library", libraryName,
                                      {SVK_PULSE_FUNCTIONS(SVK_TABLE_SLOT)}, error);
}

const PulseApi* sharedPulseApi(std::string& error) {
    return SharedPulse::get(error);
}

void releaseStreamLocked(const PulseApi& lib, pa_stream*& stream, pa_context*& context) {
    if (stream) {
        lib.stream_set_state_callback(stream, nullptr, nullptr);
        lib.stream_set_write_callback(stream, nullptr, nullptr);
        lib.stream_set_read_callback(stream, nullptr, nullptr);
        lib.stream_disconnect(stream);
        lib.stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        lib.context_set_state_callback(context, nullptr, nullptr);
        lib.context_disconnect(context);
        lib.context_unref(context);
        context = nullptr;
    }
}

void preloadPulseApi() {
    // One loading thread for the process, joined at exit; a first open while
    // it runs waits for its result instead of loading again.
    SharedPulse::preload();
}

} // namespace svk
