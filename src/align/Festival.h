// Runs the festival speech program on a Scheme script. The word pronouncer
// asks it for the letter-to-sound guesses of unknown words, and svk-build has
// it speak the texts of a built lesson.
#pragma once

#include <functional>
#include <string>

namespace svk::align {

enum class FestivalRun {
    Finished,     // it ran to its end (whatever the script printed)
    NotInstalled, // no program named festival could be started
    CannotStart,  // no process could be made
    Cancelled,    // `cancelled` said so; the program was stopped
};

// Runs "festival --batch SCRIPT" directly (no shell, so nothing in the
// script's path changes what is run), its standard output written to
// `outputPath` and its errors discarded, and waits for it. While it runs,
// `cancelled` (if given) is asked now and then; once it says yes, the
// program is stopped. The program ends with this process.
FestivalRun runFestivalBatch(const std::string& scriptPath, const std::string& outputPath,
                             const std::function<bool()>& cancelled = {});

} // namespace svk::align
