#include "runtime/file.h"

#include <random>

namespace quillfen::runtime::detail {

std::string TemporaryNameFor(const std::string &target, std::string_view separators)
{
    static std::mt19937_64 random{std::random_device{}()};
    const auto end = target.find_last_of(separators);
    const std::size_t nameStart = end == std::string::npos ? 0 : end + 1;
    return target.substr(0, nameStart) + '.' + target.substr(nameStart) + ".tmp-"
           + std::to_string(random() % 1'000'000'000'000ULL);
}

} // namespace quillfen::runtime::detail
