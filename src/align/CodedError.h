// An error that carries a code for the user interface to word, one English
// sentence (what()) for logs and the command line, and the library's or the
// system's own word as its detail.
#pragma once
#include <stdexcept>
#include <string>

namespace svk::align {

template <class Code> class CodedError : public std::runtime_error {
public:
    CodedError(Code code, const std::string& what, std::string detail = {})
        : std::runtime_error(what), code_(code), detail_(std::move(detail)) {}
    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }

private:
    Code code_;
    std::string detail_;
};

} // namespace svk::align
