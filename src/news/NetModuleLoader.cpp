// Loading the network module from the executable's folder or the installed
// module folder, on a worker thread.
#include "news/NetModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace svk {

NetModuleLoader::NetModuleLoader(QObject* parent) : QObject(parent), m_folders(defaultFolders()) {}

NetModuleLoader::~NetModuleLoader() {
    if (m_worker) {
        // Opening a library is short and bounded; the worker must not outlive us.
        m_worker->wait();
        delete m_worker;
    }
}

QStringList NetModuleLoader::defaultFolders() {
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList folders{programFolder};
#ifdef SVK_NET_MODULE_RELATIVE_DIR
    folders << QDir::cleanPath(programFolder + QLatin1Char('/') +
                               QStringLiteral(SVK_NET_MODULE_RELATIVE_DIR));
#endif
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
    m_error.clear();
    // The worker only opens the library and looks the factory up; it touches
    // nothing else, and this thread reads the results after it has ended.
    m_worker = QThread::create([this, folders = m_folders] {
        QStringList errors;
        for (const QString& folder : folders) {
            m_library.setFileName(QDir(folder).filePath(QLatin1String(kNetModuleName)));
            if (!m_library.load()) {
                errors << m_library.errorString();
                continue;
            }
            m_factory = reinterpret_cast<CreateNetNewsFetch>(m_library.resolve(kNetModuleFactory));
            if (m_factory) return;
            errors << m_library.errorString();
        }
        if (folders.isEmpty()) errors << QStringLiteral("no folder to look in");
        m_error = errors.join(QStringLiteral("; "));
    });
    connect(m_worker, &QThread::finished, this, &NetModuleLoader::onWorkerFinished);
    m_worker->start(QThread::LowestPriority);
}

void NetModuleLoader::onWorkerFinished() {
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    if (!m_factory)
        std::fprintf(stderr, "saruvok: cannot load the network module %s: %s\n", kNetModuleName,
                     qPrintable(m_error));
    finishLoad();
}

void NetModuleLoader::finishLoad() {
    m_loading = false;
    if (Ready ready = std::exchange(m_ready, nullptr)) ready(m_factory);
}

} // namespace svk
