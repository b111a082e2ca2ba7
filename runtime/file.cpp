#include "runtime/file.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace quillfen::runtime {

namespace detail {

std::string TemporaryName()
{
    // Of fixed length, so that a target whose own name is as long as the
    // system allows still has room for its temporary file beside it.
    static std::mutex lock;
    static std::mt19937_64 random{std::random_device{}()};
    unsigned long long drawn = 0;
    {
        const std::lock_guard held(lock);
        drawn = random();
    }
    char name[32];
    std::snprintf(name, sizeof name, ".quillfen-%016llx", drawn);
    return name;
}

} // namespace detail

} // namespace quillfen::runtime
