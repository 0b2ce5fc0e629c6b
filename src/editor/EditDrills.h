// The drills of an edited lesson. A lesson made from a recording carries the
// ready-made drills the builder gave it; they name elements by number and
// depend on how many clauses, phrases and words each sentence has, so after an
// edit they are made again from the edited table, as the builder makes them.
// Drills the learner wrote (any that differ from the ready-made ones) are
// kept, their element numbers carried through the edit.
#pragma once
#include "builder/LessonScript.h"
#include "model/LessonModel.h"

namespace svk::editor {

// The shape of the model's sentences as a script: the clauses, phrases and
// words of each (with the words' English), what the ready-made drills read.
build::LessonScript sentenceShapeOf(const TDorBase& m);

// Whether the model's drills are the ready-made ones of its own table.
bool hasReadyMadeDrills(const TDorBase& m);

// Replaces the model's drills with the ready-made ones of its table.
void makeReadyMadeDrills(TDorBase& m);

} // namespace svk::editor
