// The platform's loader behind Library: dlopen on Linux, LoadLibrary on Windows.
#include "runtime/Library.h"

#include "runtime/ModuleFolders.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace svk::runtime {

namespace {

#ifdef _WIN32
std::string lastErrorText() {
    // Read first, before any other call can overwrite the thread's last error code.
    const DWORD code = GetLastError();
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // If FormatMessageA fails, text stays null and the bare code is used instead, e.g. "error
    // 126".
    std::string out = text ? text : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System messages end in "\r\n"; stripping it lets the text join cleanly into the ";
    // "-separated detail.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

void* openFile(const std::string& path, bool absolute) {
    // An absolute path with the altered search order finds the module's own
    // dependencies beside it, not in the current directory.
    return LoadLibraryExA(path.c_str(), nullptr, absolute ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
}
#else
std::string lastErrorText() {
    // dlerror() returns the pending error and clears it; it is null when none is pending, hence
    // the fallback text.
    const char* e = dlerror();
    return e ? e : "unknown error";
}

void* openFile(const std::string& path, bool) {
    // RTLD_NOW resolves every symbol at open, so a missing dependency fails here rather than at
    // the first call; RTLD_LOCAL keeps the library's symbols from resolving libraries opened
    // later. The absolute flag has no effect on this platform.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
#endif

// Joins reasons with "; ": "a" then "b" gives "a; b".
void append(std::string& detail, const std::string& more) {
    if (!detail.empty()) detail += "; ";
    detail += more;
}

} // namespace

std::string Library::moduleFileName(const std::string& baseName) {
#ifdef _WIN32
    return baseName + ".dll";
#else
    return "lib" + baseName + ".so";
#endif
}

Library Library::openSystem(const std::string& soname, LoadError& error) {
    // false: the bare soname goes to the system loader's own search, without the altered search
    // order.
    void* handle = openFile(soname, false);
    if (!handle) {
        error = {LoadFailure::NotOpened, lastErrorText()};
        return {};
    }
    error = {};
    return Library(handle);
}

Library Library::openModule(const std::string& baseName, const std::vector<std::string>& folders,
                            LoadError& error) {
    // Reset first because each folder's reason is appended to detail.
    error = {};
    const std::string file = moduleFileName(baseName);
    bool triedOne = false;
    for (const std::string& folder : folders) {
        if (!isAbsoluteFolder(folder)) {
            append(error.detail, "not an absolute folder: \"" + folder + "\"");
            continue;
        }
        triedOne = true;
        const std::string path = joinPath(folder, file);
        if (void* handle = openFile(path, true)) {
            error = {};
            return Library(handle);
        }
        append(error.detail, lastErrorText());
    }
    // Empty list gives NoFolder; only relative folders gives RelativeFolder; any absolute folder
    // tried gives NotOpened. E.g. {"lib", "/opt/m"} with /opt/m failing gives NotOpened and detail
    // "not an absolute folder: \"lib\"; " plus the loader's text.
    if (folders.empty()) {
        error = {LoadFailure::NoFolder, "no folder to look in"};
    } else {
        error.failure = triedOne ? LoadFailure::NotOpened : LoadFailure::RelativeFolder;
    }
    return {};
}

void* Library::symbol(const char* name, LoadError& error) const {
    if (!handle_) {
        error = {LoadFailure::NotOpened, "the library is not open"};
        return nullptr;
    }
#ifdef _WIN32
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    // Clears any stale error so that lastErrorText() after dlsym reports this lookup only.
    dlerror();
    void* address = dlsym(handle_, name);
#endif
    if (!address) {
        error = {LoadFailure::MissingSymbol, lastErrorText()};
        return nullptr;
    }
    error = {};
    return address;
}

void Library::close() {
    if (!handle_) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    // Reset so that a second close() does nothing and isOpen() reports false.
    handle_ = nullptr;
}

} // namespace svk::runtime
