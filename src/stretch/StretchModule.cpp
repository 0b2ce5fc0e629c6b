// The module saruvok-stretch: the player opens it at the first sound it must
// slow down or speed up, so Rubber Band is not mapped at start.
#include "stretch/RubberBandStretch.h"

extern "C" __attribute__((visibility("default"))) svk::stretch::Stretcher*
svk_create_stretcher(int engine) {
    return svk::stretch::makeRubberBandStretcher(engine == int(svk::stretch::Engine::Faster)
                                                     ? svk::stretch::Engine::Faster
                                                     : svk::stretch::Engine::Finer)
        .release();
}
