// Finds and loads the network module (saruvok-net) when the news is first
// fetched, never at start-up: the program itself does not link the network
// library, so launching it does not map and relocate that library and what it
// pulls in. The module is opened on the module's worker through the run-time
// module loader; the result reaches the UI thread as the module's factory, or
// as null when it could not be loaded (after one line on stderr that names the
// module and why).
#pragma once

#include "news/NetModule.h"

#include "runtime/Library.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <future>

namespace svk {

class NetModuleLoader : public QObject {
    Q_OBJECT
public:
    explicit NetModuleLoader(QObject* parent = nullptr);
    // Waits for a load under way. A loaded module stays loaded for the rest of
    // the run: fetches it made may outlive this object.
    ~NetModuleLoader() override;

    // Where the module is looked for, in order: the executable's own folder
    // (the build tree; Windows), then the installed module folder
    // <prefix>/<libdir>/saruvok, found relative to the executable's folder.
    // Only absolute folders are ever searched.
    static QStringList defaultFolders();
    void setFolders(QStringList folders) { m_folders = std::move(folders); }
    const QStringList& folders() const { return m_folders; }

    using Ready = std::function<void(CreateNetNewsFetch factory)>;
    // Opens the module, once the event loop has finished the work in hand,
    // and then calls `ready` on this object's thread. A module opened before
    // is not opened again. A call while a load is under way is ignored.
    void load(Ready ready);

private:
    void startWorker();
    void onOpened(runtime::Library library, CreateNetNewsFetch factory,
                  const runtime::LoadError& error);
    void finishLoad();

    QStringList m_folders;
    runtime::Library m_library;
    CreateNetNewsFetch m_factory = nullptr;
    std::future<void> m_opening;
    bool m_loading = false;
    Ready m_ready;
};

} // namespace svk
