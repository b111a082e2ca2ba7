#include "runtime/paths.h"

namespace quillfen::runtime {

// By hand rather than with std::filesystem, which would double the size of
// the statically linked quillfen-cli.
std::size_t FileNameStart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

} // namespace quillfen::runtime
