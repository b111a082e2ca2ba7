#pragma once

#include <string>
#include <string_view>

// A path split into its folder and its last component, by this system's
// rules. Paths are UTF-8 on Windows, bytes elsewhere, as in file.h.

namespace quillfen::runtime {

// Where the last component of path starts: after the last "/"; on Windows
// after the last "\" or "/", or after a drive's "C:".
std::size_t FileNameStart(std::string_view path);

// The last component of path: empty when path ends in a separator.
inline std::string FileNameOf(const std::string &path)
{
    return path.substr(FileNameStart(path));
}

// The folder that holds path, with its separator: "." for a bare name.
inline std::string FolderOf(const std::string &path)
{
    const std::size_t start = FileNameStart(path);
    return start == 0 ? "." : path.substr(0, start);
}

// path with its last component replaced by name, in the same folder.
inline std::string WithFileName(const std::string &path, const std::string &name)
{
    return path.substr(0, FileNameStart(path)) + name;
}

} // namespace quillfen::runtime
