#include "runtime/paths.h"

#include <filesystem>

namespace quillfen::runtime {

std::string FolderOf(const std::string &path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.native();
}

std::string FileNameOf(const std::string &path)
{
    return std::filesystem::path(path).filename().native();
}

std::string WithFileName(const std::string &path, const std::string &name)
{
    return std::filesystem::path(path).replace_filename(name).native();
}

} // namespace quillfen::runtime
