// Where our modules are looked for: the executable's own folder (the build
// tree; Windows installs), then the installed module folder
// <prefix>/<libdir>/saruvok, found relative to the executable. Both are
// absolute; nothing else is ever searched.
#pragma once

#include <string>
#include <vector>

namespace svk::runtime {

// The folder of the running executable, absolute; empty when the system
// cannot tell.
std::string programFolder();

// The executable's folder, then the installed module folder.
std::vector<std::string> defaultModuleFolders();

bool isAbsoluteFolder(const std::string& folder);
std::string joinPath(const std::string& folder, const std::string& file);

} // namespace svk::runtime
