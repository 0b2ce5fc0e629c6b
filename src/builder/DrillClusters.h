// The ready-made drills of a lesson whose script has no clusters of its own
// (a lesson from a recording): a sentence drill with overlap, a clause and
// phrase drill, a word drill and a quiz of all sentences in a shuffled order
// (the same order every build). The lesson editor makes them again from the
// edited elements, so they live here, away from the aligner.
#pragma once
#include "builder/LessonScript.h"

#include <vector>

namespace svk::build {

// Only the shape of the sentences is read: how many clauses, phrases and
// words each has, and the words' English.
std::vector<ScriptCluster> drillClusters(const LessonScript& script);

} // namespace svk::build
