// A run-time module: lazy opening from the module folders, and the list of
// live modules whose workers stop together at exit.
#include "runtime/Module.h"

#include "runtime/ModuleFolders.h"

#include <algorithm>

namespace svk::runtime {

namespace {

// Every live module, for stopModuleWorkers(); never destroyed, so a module
// that ends after static destruction has begun still finds it.
struct Registry {
    std::mutex mutex;
    std::vector<Module*> modules;
};
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

} // namespace

Module::Module(std::string baseName, std::string factorySymbol)
    : baseName_(std::move(baseName)), factorySymbol_(std::move(factorySymbol)), worker_(baseName_) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.modules.push_back(this);
}

Module::~Module() {
    worker_.stop();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.modules.erase(std::remove(r.modules.begin(), r.modules.end(), this), r.modules.end());
}

void Module::setFolders(std::vector<std::string> folders) {
    std::lock_guard lock(mutex_);
    folders_ = std::move(folders);
    foldersSet_ = true;
}

std::vector<std::string> Module::folders() const {
    std::lock_guard lock(mutex_);
    return foldersSet_ ? folders_ : defaultModuleFolders();
}

void* Module::factory(LoadError& error) {
    const std::vector<std::string> where = folders();
    std::lock_guard lock(mutex_);
    if (factory_) {
        error = {};
        return factory_;
    }
    Library library = Library::openModule(baseName_, where, error);
    if (!library.isOpen()) return nullptr;
    void* f = library.symbol(factorySymbol_.c_str(), error);
    if (!f) {
        library.close();
        return nullptr;
    }
    library_ = library; // stays loaded for the run
    factory_ = f;
    return f;
}

std::string Module::openFailureText(const char* what, const LoadError& error) const {
    return std::string(what) + " " + baseName_ + " could not be opened: " + error.detail;
}

void stopModuleWorkers() {
    Registry& r = registry();
    std::vector<Module*> modules;
    {
        std::lock_guard lock(r.mutex);
        modules = r.modules;
    }
    for (Module* m : modules)
        m->worker().stop();
}

} // namespace svk::runtime
