// Replacing a file only once what was written reads back: the atomic
// replace of model/FileAccess.h with a check of the complete temporary file
// before it is renamed over the target.
#pragma once
#include "model/FileAccess.h"

#include <functional>
#include <string>

namespace svk {

// As replaceFileAtomically; `verify` reads the complete temporary file (by
// its name) before it replaces `path`, and returns an empty string or why it
// is not what was meant to be written (the old file then stays).
void replaceFileVerified(const std::string& path, const std::function<std::string(int fd)>& write,
                         const std::function<std::string(const std::string& written)>& verify);

} // namespace svk
