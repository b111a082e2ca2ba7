#include "runtime/paths.h"

namespace quillfen::runtime {

// By hand rather than with std::filesystem, which would triple the size of
// each program. A ":" after the drive's is part of a name, if not a good
// one: no folder ends there.
std::size_t FileNameStart(std::string_view path)
{
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos)
        return separator + 1;
    const char drive = path.size() >= 2 && path[1] == ':' ? path[0] : '\0';
    return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z') ? 2 : 0;
}

} // namespace quillfen::runtime
