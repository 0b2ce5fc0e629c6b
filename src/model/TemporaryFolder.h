// A work folder of temporary files for a child program (festival), made
// fresh in the system's temporary folder and removed with everything in it
// when the object goes, or by removeTemporaryFiles() when the program is
// interrupted first.
#pragma once

#include <filesystem>
#include <string>

namespace svk {

class TemporaryFolder {
public:
    // Makes "<prefix>XXXXXX" (mkdtemp); path() is empty when it could not be made.
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace svk
