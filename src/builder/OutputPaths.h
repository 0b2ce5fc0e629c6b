// The files svk-build writes, checked before anything is written: no output
// may be an input or the other output. Paths are compared after
// normalisation (an output that does not exist yet) and existing files by
// identity (device and inode), so links and other spellings are caught.
#pragma once
#include <string>
#include <vector>

namespace svk::build {

// The explanation file written beside a lesson: LESSON.svk -> LESSON.txt.
std::string explanationPathFor(const std::string& lessonPath);

// An empty string when every output is distinct from every input and from
// each other; otherwise a sentence naming the clash.
std::string checkOutputs(const std::vector<std::string>& inputs,
                         const std::vector<std::string>& outputs);

} // namespace svk::build
