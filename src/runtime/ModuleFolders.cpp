// The executable's folder and the installed module folder.
#include "runtime/ModuleFolders.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace svk::runtime {

namespace fs = std::filesystem;

// Returns an empty string when the executable's path cannot be found.
std::string programFolder() {
#ifdef _WIN32
    // 32768 wide characters is the longest path Windows allows; n equal to the buffer size means
    // the name was cut short, so it is rejected.
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    if (n == 0 || n >= std::size(buffer)) return {};
    return fs::path(std::wstring(buffer, n)).parent_path().string();
#else
    std::error_code ec;
    // /proc/self/exe links to the running executable; if it cannot be read, the result is empty.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
#endif
}

// The executable's folder comes first, then, when SVK_MODULE_RELATIVE_DIR is defined, that
// directory resolved against it and normalized.
std::vector<std::string> defaultModuleFolders() {
    const std::string program = programFolder();
    // With no program folder there are no defaults at all, so openModule reports NoFolder.
    if (program.empty()) return {};
    std::vector<std::string> folders{program};
#ifdef SVK_MODULE_RELATIVE_DIR
    folders.push_back((fs::path(program) / SVK_MODULE_RELATIVE_DIR).lexically_normal().string());
#endif
    return folders;
}

bool isAbsoluteFolder(const std::string& folder) {
    // An empty folder counts as not absolute, so openModule skips it with the relative-folder
    // message.
    return !folder.empty() && fs::path(folder).is_absolute();
}

std::string joinPath(const std::string& folder, const std::string& file) {
    return (fs::path(folder) / file).string();
}

} // namespace svk::runtime
