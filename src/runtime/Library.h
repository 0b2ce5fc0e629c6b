// Opening a shared library at run time: a system library by its soname
// through the system loader, or one of our modules by its base name from
// fixed, absolute folders only. Nothing is looked up in the current
// directory or in folders an environment variable names, so a file dropped
// there is never run. A library once opened stays open for the whole run:
// code and objects it made may still be in use when the program ends.
#pragma once

#include <string>
#include <vector>

namespace svk::runtime {

// Why a library or one of its functions could not be had.
enum class LoadFailure {
    None,
    NotOpened,      // no file, or the system loader refused it
    MissingSymbol,  // the library opened but lacks a function
    NoFolder,       // no folder to look in
    RelativeFolder, // a folder that is not absolute is never searched
};

struct LoadError {
    LoadFailure failure = LoadFailure::None;
    std::string detail; // the loader's own words, one per place tried, "; "-separated
};

class Library {
public:
    Library() = default;

    // A system library by its soname ("libpulse.so.0"), as the system loader
    // finds it.
    static Library openSystem(const std::string& soname, LoadError& error);
    // Our module `baseName` ("saruvok-net": libsaruvok-net.so, saruvok-net.dll)
    // from the first of `folders` that holds it; folders that are not
    // absolute are skipped and named in the error.
    static Library openModule(const std::string& baseName, const std::vector<std::string>& folders,
                              LoadError& error);

    bool isOpen() const { return handle_ != nullptr; }
    // The address of `symbol`; null with the loader's reason in `error`.
    void* symbol(const char* symbol, LoadError& error) const;
    // Unloads it: only for a library nothing has been taken from yet.
    void close();

    // The file name of module `baseName` on this platform.
    static std::string moduleFileName(const std::string& baseName);

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

} // namespace svk::runtime
