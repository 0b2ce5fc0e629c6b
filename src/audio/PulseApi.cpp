// Opening libpulse at run time and filling the function table.
#include "audio/PulseApi.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>
#include <type_traits>

namespace svk {

namespace {

std::string dlErrorText() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

std::atomic<bool> sharedLoadDone{false};

struct SharedLoad {
    PulseApi api;
    std::string error;
    bool ok = false;
};

// Loaded once; never freed, so nothing is torn down at exit while a device
// or the preloading thread may still use it.
const SharedLoad& sharedLoad() {
    static const SharedLoad* const load = [] {
        auto* l = new SharedLoad;
        l->ok = loadPulseApi(kPulseLibraryName, l->api, l->error);
        sharedLoadDone.store(true, std::memory_order_release);
        return l;
    }();
    return *load;
}

} // namespace

bool loadPulseApi(const char* libraryName, PulseApi& api, std::string& error) {
    api = PulseApi{};
    const std::string library = libraryName ? libraryName : "";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = "the sound server library " + library + " could not be loaded: " + dlErrorText();
        return false;
    }
    bool ok = true;
    auto find = [&](auto& slot, const char* symbol) {
        if (!ok) return;
        dlerror();
        void* address = dlsym(handle, symbol);
        if (!address) {
            error = "the sound server library " + library + " has no function " + symbol + ": " +
                    dlErrorText();
            ok = false;
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
    };
#define SVK_PULSE_FIND(name) find(api.name, "pa_" #name);
    SVK_PULSE_FUNCTIONS(SVK_PULSE_FIND)
#undef SVK_PULSE_FIND
    if (!ok) {
        api = PulseApi{};
        dlclose(handle);
        return false;
    }
    error.clear();
    return true;
}

const PulseApi* sharedPulseApi(std::string& error) {
    const SharedLoad& load = sharedLoad();
    if (!load.ok) {
        error = load.error;
        return nullptr;
    }
    return &load.api;
}

void preloadPulseApi() {
    if (sharedLoadDone.load(std::memory_order_acquire)) return;
    // One loading thread for the process, joined at exit; a first open while
    // it runs waits for its result instead of loading again.
    static std::jthread loader([] { sharedLoad(); });
}

} // namespace svk
