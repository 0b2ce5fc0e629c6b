// The module saruvok-stretch: the player opens it at the first sound it must
// slow down or speed up, so Rubber Band is not mapped at start.
#include "stretch/RubberBandStretch.h"

extern "C" __attribute__((visibility("default"))) svk::stretch::Stretcher*
svk_create_stretcher(int engine) {
    using svk::stretch::Engine;
    const Engine e = engine == int(Engine::Faster)       ? Engine::Faster
                     : engine == int(Engine::FinerShort) ? Engine::FinerShort
                                                         : Engine::Finer;
    return svk::stretch::makeRubberBandStretcher(e).release();
}
