// The Japanese wording of a dictation's result: the counts and the sentence
// with each missed, wrong and extra word marked by a sign as well as a colour.
#pragma once

#include "runner/DictationCompare.h"

#include <QString>

// The result as rich text for the box.
QString dictationResultHtml(const svk::DictationResult& result, int replays);
// The line under the typing box while the learner types.
QString dictationTypingHint();
