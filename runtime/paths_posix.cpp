#include "runtime/paths.h"

namespace quillfen::runtime {

// On POSIX a file's name starts after the last slash, whatever came before.
std::size_t FileNameStart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

} // namespace quillfen::runtime
