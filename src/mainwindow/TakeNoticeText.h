// The learner's Japanese wording of the take session's notices: the one place
// the takes' wiring in the main window takes the boxes' text from.
#pragma once

#include "takes/TakeNotice.h"

#include <QString>

#include <string>

namespace svk {

// The notice's sentences, then a blank line and the technical `detail`
// (none when the detail is empty).
QString takeNoticeText(takes::TakeNotice notice, const std::string& detail);

} // namespace svk
