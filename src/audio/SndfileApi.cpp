// Opening libsndfile at run time and filling the function table.
#include "audio/SndfileApi.h"

#include <dlfcn.h>

#include <type_traits>

namespace svk {

bool loadSndfileApi(const char* libraryName, SndfileApi& api, std::string& error) {
    api = SndfileApi{};
    const std::string library = libraryName ? libraryName : "";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        error = "the audio file library " + library +
                " could not be loaded: " + (e ? e : "unknown error");
        return false;
    }
    bool ok = true;
    auto find = [&](auto& slot, const char* symbol) {
        if (!ok) return;
        dlerror();
        void* address = dlsym(handle, symbol);
        if (!address) {
            const char* e = dlerror();
            error = "the audio file library " + library + " has no function " + symbol + ": " +
                    (e ? e : "unknown error");
            ok = false;
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
    };
#define SVK_SNDFILE_FIND(name) find(api.name, "sf_" #name);
    SVK_SNDFILE_FUNCTIONS(SVK_SNDFILE_FIND)
#undef SVK_SNDFILE_FIND
    if (!ok) {
        api = SndfileApi{};
        dlclose(handle);
        return false;
    }
    error.clear();
    return true;
}

const SndfileApi* sharedSndfileApi(std::string& error) {
    struct Load {
        SndfileApi api;
        std::string error;
        bool ok = false;
    };
    // Loaded once and never freed.
    static const Load* const load = [] {
        auto* l = new Load;
        l->ok = loadSndfileApi(kSndfileLibraryName, l->api, l->error);
        return l;
    }();
    if (!load->ok) {
        error = load->error;
        return nullptr;
    }
    return &load->api;
}

} // namespace svk
