#include "runtime/paths.h"

namespace quillfen::runtime {

// By hand rather than with std::filesystem, which would double the size of
// the statically linked quillfen-cli.
namespace {

// Where the last component starts: after the last "/".
std::size_t NameStart(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::string FolderOf(const std::string &path)
{
    const std::size_t start = NameStart(path);
    if (start == 0)
        return ".";
    return start == 1 ? "/" : path.substr(0, start - 1);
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
