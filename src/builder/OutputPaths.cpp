// Output checks of svk-build (see OutputPaths.h).
#include "builder/OutputPaths.h"

#include "model/FileAccess.h"

#include <filesystem>

namespace svk::build {

namespace fs = std::filesystem;

// replace_extension swaps only the last extension, so "dir/a.b.svk" gives "dir/a.b.txt", and a
// path with no extension gets ".txt" added.
std::string explanationPathFor(const std::string& lessonPath) {
    fs::path txt = lessonPath;
    txt.replace_extension(".txt");
    return txt.string();
}

std::string checkOutputs(const std::vector<std::string>& inputs,
                         const std::vector<std::string>& outputs) {
    // Each output is compared with every input, then only with the outputs before it, so each pair
    // is tested once and the first clash found is the one reported.
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (const std::string& in : inputs)
            if (sameFile(outputs[i], in))
                return "the output " + outputs[i] + " is the input " + in +
                       "; nothing was written (choose another output name)";
        for (size_t j = 0; j < i; ++j)
            if (sameFile(outputs[i], outputs[j]))
                return "the outputs " + outputs[j] + " and " + outputs[i] +
                       " are the same file; nothing was written (choose another output name)";
    }
    return {};
}

} // namespace svk::build
