#include "runtime/paths.h"

#include <filesystem>

namespace quillfen::runtime {

namespace {

// Through char8_t: a plain string would be read in the 8-bit code page.
std::filesystem::path PathOf(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path &path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace

std::string FolderOf(const std::string &path)
{
    const std::filesystem::path folder = PathOf(path).parent_path();
    return folder.empty() ? "." : Utf8Of(folder);
}

std::string FileNameOf(const std::string &path)
{
    return Utf8Of(PathOf(path).filename());
}

std::string WithFileName(const std::string &path, const std::string &name)
{
    return Utf8Of(PathOf(path).replace_filename(PathOf(name)));
}

} // namespace quillfen::runtime
