#include "runtime/paths.h"

#include <string_view>

namespace quillfen::runtime {

// By hand rather than with std::filesystem, which would triple the size of
// each program on Windows.
namespace {

// Where the last component starts: after the last "\" or "/", or after a
// drive's "C:".
std::size_t NameStart(std::string_view path)
{
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos)
        return separator + 1;
    const bool drive = path.size() >= 2 && path[1] == ':'
                       && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 2 : 0;
}

} // namespace

std::string FolderOf(const std::string &path)
{
    std::string folder = path.substr(0, NameStart(path));
    // "C:\dir\" is "C:\dir", while "\" and "C:\" stay the root.
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') && folder[folder.size() - 2] != ':')
        folder.pop_back();
    return folder.empty() ? "." : folder;
}

std::string FileNameOf(const std::string &path)
{
    return path.substr(NameStart(path));
}

std::string WithFileName(const std::string &path, const std::string &name)
{
    return path.substr(0, NameStart(path)) + name;
}

} // namespace quillfen::runtime
