#include "runtime/file.h"

#include <cstdio>
#include <random>

namespace quillfen::runtime {

FileReplacement::FileReplacement(const std::string &target)
{
    // A constructor that throws gets no destructor: clean up here.
    try {
        Prepare(target);
    } catch (...) {
        Discard();
        throw;
    }
}

namespace detail {

std::string TemporaryName()
{
    // Of fixed length, so that a target whose own name is as long as the
    // system allows still has room for its temporary file beside it.
    static std::mt19937_64 random{std::random_device{}()};
    char name[32];
    std::snprintf(name, sizeof name, ".quillfen-%016llx", static_cast<unsigned long long>(random()));
    return name;
}

} // namespace detail

} // namespace quillfen::runtime
