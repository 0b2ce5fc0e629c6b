// A work folder of temporary files (see TemporaryFolder.h).
#include "model/TemporaryFolder.h"

#include "model/FileAccess.h"

#include <cstdlib>
#include <system_error>

namespace svk {

// Creates a unique folder with mkdtemp and registers it for removal on interruption; the
// destructor deletes it with its contents and unregisters it.
TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp fills in the six X characters in place, hence name.data(); on failure path_ stays
    // empty and made() is false.
    if (!mkdtemp(name.data())) return;
    path_ = name;
    rememberTemporaryFolder(name);
}

TemporaryFolder::~TemporaryFolder() {
    if (!made()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    forgetTemporaryFolder(path_.string());
}

} // namespace svk
