// Stretching on the module saruvok-stretch's worker (see StretchModulePort.h).
#include "mainwindow/StretchModulePort.h"

#include "runtime/Module.h"
#include "stretch/StretchBytes.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

svk::runtime::Module& stretchModule() {
    static svk::runtime::Module module("saruvok-stretch", kSvkCreateStretcherSymbol);
    return module;
}

// Made on the worker at the first stretch and used only there; never
// deleted, as the module stays loaded for the run.
svk::stretch::Stretcher* openStretcher(svk::runtime::LoadError& error) {
    static svk::stretch::Stretcher* stretcher = nullptr;
    if (!stretcher)
        if (auto create = stretchModule().factoryAs<SvkCreateStretcher>(error))
            stretcher = create(static_cast<int>(svk::stretch::kPlayerEngine));
    return stretcher;
}

} // namespace

void StretchModulePort::stretch(svk::SoundBytes mix, const tWAVEFORMATEX& format, double speed,
                                Done done) {
    stretchModule().worker().post([mix = std::move(mix), format, speed, done = std::move(done)] {
        svk::runtime::LoadError loadError;
        std::string error;
        svk::SoundBytes out;
        if (svk::stretch::Stretcher* s = openStretcher(loadError))
            out = svk::stretch::stretchBytes(*s, *mix, format, speed, error);
        else
            error = stretchModule().openFailureText("the speed module", loadError);
        QMetaObject::invokeMethod(
            qApp, [done, out = std::move(out), error = std::move(error)] { done(out, error); },
            Qt::QueuedConnection);
    });
}
