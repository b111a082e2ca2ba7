#pragma once

#include <string>

// Paths split into their folder and their last component, by this system's
// rules: "/" on POSIX; on Windows "\" and "/", and a drive's "C:" too. Paths
// are UTF-8 on Windows, bytes elsewhere, as in file.h.

namespace quillfen::runtime {

// The folder that holds path: "." for a bare name.
std::string FolderOf(const std::string &path);
// The last component of path: empty when path ends in a separator.
std::string FileNameOf(const std::string &path);
// path with its last component replaced by name, in the same folder.
std::string WithFileName(const std::string &path, const std::string &name);

} // namespace quillfen::runtime
