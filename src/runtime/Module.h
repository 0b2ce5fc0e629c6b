// One of the program's run-time modules (saruvok-net, saruvok-align,
// saruvok-compare): where it is looked for, the library once opened, and its
// one worker. The module is opened lazily, at the first call of factory(),
// and stays loaded for the run; the worker is joined by stopModuleWorkers()
// (the app's exit) or, at the latest, when the program ends.
#pragma once

#include "runtime/Library.h"
#include "runtime/ModuleWorker.h"

#include <mutex>
#include <string>
#include <vector>

namespace svk::runtime {

class Module {
public:
    // `baseName`: "saruvok-align"; `factorySymbol`: its one exported function.
    Module(std::string baseName, std::string factorySymbol);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Where the module is looked for (default: defaultModuleFolders()); for
    // tests and the build tree. A folder that is not absolute is never searched.
    void setFolders(std::vector<std::string> folders);
    std::vector<std::string> folders() const;

    // Opens the module the first time (any thread; callers wait for one
    // another) and returns its factory, or null with the reason. A module
    // that could not be opened is tried again at the next call.
    void* factory(LoadError& error);
    // factory() cast to its type.
    template <class F> F factoryAs(LoadError& error) { return reinterpret_cast<F>(factory(error)); }

    // "<what> <base name> could not be opened: <the loader's reasons>", the
    // English sentence of a failed factory(); `what`: "the aligner module".
    std::string openFailureText(const char* what, const LoadError& error) const;

    const std::string& baseName() const { return baseName_; }
    ModuleWorker& worker() { return worker_; }

private:
    std::string baseName_;
    std::string factorySymbol_;
    mutable std::mutex mutex_;
    std::vector<std::string> folders_;
    bool foldersSet_ = false;
    Library library_;
    void* factory_ = nullptr;
    ModuleWorker worker_;
};

// Stops every module's worker (drops what has not started, waits for what
// runs). The app calls it before its windows and event loop go, so that no
// result is posted to a user interface that has ended.
void stopModuleWorkers();

} // namespace svk::runtime
