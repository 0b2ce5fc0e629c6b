// Loading the network module from the executable's folder or the installed
// module folder, on the module's worker.
#include "news/NetModuleLoader.h"

#include "runtime/Module.h"
#include "runtime/ModuleFolders.h"

#include <QFile>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace svk {

namespace {

// The network module's one worker for the run.
runtime::Module& netModule() {
    static runtime::Module module(kNetModuleName, kNetModuleFactory);
    return module;
}

} // namespace

NetModuleLoader::NetModuleLoader(QObject* parent) : QObject(parent), m_folders(defaultFolders()) {}

NetModuleLoader::~NetModuleLoader() {
    // Opening a library is short and bounded; the work must not outlive us.
    if (m_opening.valid()) m_opening.wait();
}

QStringList NetModuleLoader::defaultFolders() {
    QStringList folders;
    for (const std::string& folder : runtime::defaultModuleFolders())
        folders << QFile::decodeName(QByteArray::fromStdString(folder));
    return folders;
}

void NetModuleLoader::load(Ready ready) {
    if (m_loading) return;
    m_loading = true;
    m_ready = std::move(ready);
    // Started from the event loop, after the work in hand (the first paint's
    // start-up), so that opening the library never competes with it for the
    // loader's lock or a core.
    QTimer::singleShot(0, this, [this] {
        if (m_factory) {
            finishLoad();
            return;
        }
        startWorker();
    });
}

void NetModuleLoader::startWorker() {
    std::vector<std::string> folders;
    for (const QString& folder : std::as_const(m_folders))
        folders.push_back(QFile::encodeName(folder).toStdString());
    // The worker only opens the library and looks the factory up; the result
    // comes back to this object's thread as a queued call, which Qt drops if
    // this object is gone (the destructor waits for the worker first).
    m_opening = netModule().worker().post([this, folders = std::move(folders)] {
        runtime::LoadError error;
        runtime::Library library = runtime::Library::openModule(kNetModuleName, folders, error);
        CreateNetNewsFetch factory = nullptr;
        if (library.isOpen()) {
            factory =
                reinterpret_cast<CreateNetNewsFetch>(library.symbol(kNetModuleFactory, error));
            if (!factory) library.close();
        }
        QMetaObject::invokeMethod(
            this, [this, library, factory, error] { onOpened(library, factory, error); },
            Qt::QueuedConnection);
    });
}

void NetModuleLoader::onOpened(runtime::Library library, CreateNetNewsFetch factory,
                               const runtime::LoadError& error) {
    if (m_opening.valid()) m_opening.wait();
    m_library = library;
    m_factory = factory;
    if (!m_factory)
        std::fprintf(stderr, "saruvok: cannot load the network module %s: %s\n", kNetModuleName,
                     error.detail.c_str());
    finishLoad();
}

void NetModuleLoader::finishLoad() {
    m_loading = false;
    if (Ready ready = std::exchange(m_ready, nullptr)) ready(m_factory);
}

} // namespace svk
