// The error of the history module: a Japanese sentence for the learner and the
// technical detail under it.
#pragma once

#include <stdexcept>
#include <string>

namespace svk::history {

struct ErrorText {
    std::string messageJa; // what happened, for the learner
    std::string detail;    // the technical cause (paths, SQLite's message)
    bool empty() const { return messageJa.empty() && detail.empty(); }
    std::string full() const { return detail.empty() ? messageJa : messageJa + "\n" + detail; }
};

class HistoryError : public std::runtime_error {
public:
    explicit HistoryError(ErrorText text)
        : std::runtime_error(text.full()), text_(std::move(text)) {}
    const ErrorText& text() const { return text_; }

private:
    ErrorText text_;
};

} // namespace svk::history
