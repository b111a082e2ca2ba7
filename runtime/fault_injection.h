#pragma once

#include <cstddef>
#include <functional>
#include <limits>

namespace quillfen::runtime {

// The operating system calls that file access makes, by what they do.
// Open opens the file to read or, for a save, the target's folder; Access
// asks whether an existing target may be written. CreateUnnamed is Linux's
// O_TMPFILE, which some file systems refuse; Create makes or names the
// temporary file.
enum class FileCall { Open, Size, Read, Access, CreateUnnamed, Create, Write, Flush, Rename, Close };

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
};

// Forces a fault while it lives. Faults do not nest.
class ScopedFault {
public:
    explicit ScopedFault(InjectedFault fault);
    ScopedFault(const ScopedFault &) = delete;
    ScopedFault &operator=(const ScopedFault &) = delete;
    ~ScopedFault();
};

namespace detail {
// The fault forced on this kind of call, if any. Back ends ask before each call.
const InjectedFault *FaultFor(FileCall call) noexcept;
} // namespace detail

} // namespace quillfen::runtime
