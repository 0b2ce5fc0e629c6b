// The stretcher over Rubber Band (librubberband), in its offline mode: the
// whole sound is studied first, so the length comes out exact and the start
// carries no latency.
#pragma once

#include "stretch/Stretcher.h"

#include <memory>

namespace svk::stretch {

std::unique_ptr<Stretcher> makeRubberBandStretcher(Engine engine);

} // namespace svk::stretch
