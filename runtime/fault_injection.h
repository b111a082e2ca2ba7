#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace quillfen::runtime {

// The operating system calls that file access makes, by what they do.
// Open opens the file to read or, for a save, the target's folder (POSIX);
// Resolve makes a path absolute or finds the file that it reaches; Inspect
// asks what a file is; Access, whether an existing target may be written.
// CreateUnnamed is Linux's O_TMPFILE, which some file systems refuse; Create
// makes or names the temporary file, and Keep gives it what it keeps of the
// target. Rename puts it in the target's place, and Remove deletes what a
// save leaves beside the target (Windows).
// clang-format off
enum class FileCall { Open, Resolve, Inspect, Size, Read, Access, CreateUnnamed, Create, Write, Keep, Flush, Rename,
                      Remove, Close };
// clang-format on

// A failure for tests to force on one kind of call, since a full disk or a
// failing read is hard to come by on purpose, or something to happen just
// before it.
struct InjectedFault {
    FileCall call;
    int osError = 0; // when not 0: the call fails with this native error code
    std::size_t byteLimit = std::numeric_limits<std::size_t>::max(); // Read, Write: at most this many bytes
    // When set: runs just before the call, so that a test can let another
    // process in at exactly that point.
    std::function<void()> before = nullptr;
    // When set: told of each call, with what decides its effect where a test
    // cannot see it afterwards (Windows: the temporary file's attributes, the
    // move's flags, the creation time kept), for tests of a save's calls.
    std::function<void(std::uint64_t argument)> seen = nullptr;
    // How many calls of this kind the fault applies to; later ones go
    // through, as when another program lets go of a file after a while.
    std::size_t times = std::numeric_limits<std::size_t>::max();
};

// Forces a fault while it lives. Faults on different kinds of call may be
// forced at the same time; one on a kind that has one already replaces it.
class ScopedFault {
public:
    explicit ScopedFault(InjectedFault fault);
    ScopedFault(const ScopedFault &) = delete;
    ScopedFault &operator=(const ScopedFault &) = delete;
    ~ScopedFault();

private:
    FileCall call_;
};

namespace detail {
// The fault forced on the next call of this kind, if any, for its byte
// limit; asking does not use it up.
const InjectedFault *FaultFor(FileCall call) noexcept;
// The same for a call that is about to be made, which counts as one of the
// fault's times. Back ends ask once before each call.
const InjectedFault *TakeFault(FileCall call) noexcept;
} // namespace detail

} // namespace quillfen::runtime
