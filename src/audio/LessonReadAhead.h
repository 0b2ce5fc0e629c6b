// A lesson file read on a worker thread ahead of its load. The player starts
// reading the lesson named on its command line while it builds its windows;
// the load of that file later takes the result instead of reading it again,
// when it starts from the state the reading assumed (a fresh model, no
// recording loaded before). Anything else is read by the load as usual.
#pragma once
#include "audio/LessonLoad.h"

#include <exception>
#include <future>
#include <optional>
#include <string>

namespace svk {

class LessonReadAhead {
public:
    // On the thread that will load: names the file a worker is about to read.
    explicit LessonReadAhead(std::string path);

    // On the worker: reads the file as a load into a fresh model with no
    // recording loaded before would. Call once.
    void read();

    // On the loading thread. When `path` is the file named above and the load
    // starts from the state the reading assumed, waits for the worker and
    // hands over what it read, or throws what the reading threw (OpenError,
    // FormatError), as a direct read would. Otherwise, and after the first
    // hand-over, nothing: the caller reads the file itself.
    std::optional<ReadLessonResult> take(const std::string& path, const TDorBase& current,
                                         const tWAVEFORMATEX& currentFormat);

private:
    struct Outcome {
        std::optional<ReadLessonResult> lesson;
        std::exception_ptr error;
    };
    std::string path_;
    std::promise<Outcome> promise_;
    std::future<Outcome> future_;
};

} // namespace svk
