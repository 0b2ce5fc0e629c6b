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
    stretchInPieces(std::move(mix), format, speed, nullptr, std::move(done));
}

void StretchModulePort::stretchInPieces(svk::SoundBytes mix, const tWAVEFORMATEX& format,
                                        double speed, Piece piece, Done done) {
    stretchModule().worker().post([mix = std::move(mix), format, speed, piece = std::move(piece),
                                   done = std::move(done)] {
        svk::runtime::LoadError loadError;
        std::string error;
        svk::SoundBytes out;
        // Each piece is queued to the event loop as it is made; the queue
        // keeps them in order, and ahead of the whole.
        auto pass = [&piece](const char* bytes, size_t n) {
            if (!piece) return;
            auto part = std::make_shared<const std::vector<char>>(bytes, bytes + n);
            QMetaObject::invokeMethod(
                qApp, [piece, part] { piece(part); }, Qt::QueuedConnection);
        };
        if (svk::stretch::Stretcher* s = openStretcher(loadError))
            out = svk::stretch::stretchBytesInPieces(*s, *mix, format, speed, pass, error);
        else
            error = stretchModule().openFailureText("the speed module", loadError);
        QMetaObject::invokeMethod(
            qApp, [done, out = std::move(out), error = std::move(error)] { done(out, error); },
            Qt::QueuedConnection);
    });
}
