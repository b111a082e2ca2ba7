#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

namespace quillfen::runtime {

// The operating system calls that file access makes, by what they do.
enum class FileCall {
    Open, // the file to read or, for a save, the target's folder (POSIX)
    Size,
    Read,
    Access,        // may an existing target be written; does /proc name our files (Linux)?
    CreateUnnamed, // Linux's O_TMPFILE, which some file systems refuse
    Create,        // makes or names the temporary file
    Write,
    Flush, // the new file's data
    Rename,
    Remove, // what a save leaves beside the target (Windows)
    Close,
    Status,      // what the open file or the target is: its type, mode, owner (POSIX)
    ResolveLink, // what a link is and where it leads (POSIX)
    SetStatus,   // gives the new file the target's mode and owner (POSIX)
    FlushFolder  // the folder that names the new file (POSIX)
};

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

// A call as it went through the seam: its kind and the flags it was made
// with, where it takes any (open flags, for one), else 0.
struct SeamCall {
    FileCall call;
    unsigned flags = 0;
    bool operator==(const SeamCall &) const = default;
};

namespace detail {
// The fault forced on the next call of this kind, if any, for its byte
// limit; asking does not use it up.
const InjectedFault *FaultFor(FileCall call) noexcept;
// The same for a call that is about to be made with these flags, which
// counts as one of the fault's times and is recorded. Back ends ask once
// before each call.
const InjectedFault *TakeFault(FileCall call, unsigned flags = 0) noexcept;
void RecordInto(std::vector<SeamCall> *calls) noexcept; // nullptr: stop
} // namespace detail

// Keeps every call that goes through the seam while it lives, in order, so
// that a test can check the steps of a save that no failure would show.
class ScopedCallRecord {
public:
    ScopedCallRecord() { detail::RecordInto(&calls); }
    ScopedCallRecord(const ScopedCallRecord &) = delete;
    ScopedCallRecord &operator=(const ScopedCallRecord &) = delete;
    ~ScopedCallRecord() { detail::RecordInto(nullptr); }
    std::vector<SeamCall> calls;
};

} // namespace quillfen::runtime
