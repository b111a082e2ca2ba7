#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace quillfen::runtime {

// The operating system calls that file access makes, by what they do.
// Open opens the file to read or, for a save, the target's folder (POSIX);
// Resolve makes a path absolute or finds what a link reaches; Inspect asks
// what a file is (type, size, mode, owner); FileSystem, what kind of file
// system holds it, and Lease takes a read lease on it or asks whether the
// lease still holds (Linux); Access, whether an existing target may be
// written, or whether /proc names our files (Linux).
// CreateUnnamed is Linux's O_TMPFILE, which some file systems refuse; Create
// makes or names the temporary file, and Keep gives it what it keeps of the
// target. Flush writes the new file's data through; FlushFolder, the folder
// that names it (POSIX). Rename puts it in the target's place, and Remove
// deletes what a save leaves beside the target (Windows).
// clang-format off
enum class FileCall { Open, Resolve, Inspect, FileSystem, Lease, Size, Read, Access, CreateUnnamed, Create, Write,
                      Keep, Flush, FlushFolder, Rename, Remove, Close };
// clang-format on

// A failure for tests to force on one kind of call, since a full disk or a
// failing read is hard to come by on purpose, or something to happen just
// before it.
struct InjectedFault {
    FileCall call;
    int osError = 0; // when not 0: the call fails with this native error code
    std::size_t byteLimit = std::numeric_limits<std::size_t>::max(); // Read, Write: at most this many bytes
    // When set, what a call that succeeds reports instead of the system's
    // answer, for what a test cannot give a file: on Windows the attributes
    // that Inspect reads (Wine reports every file as one to archive, and no
    // link as a reparse point); on Linux the type of file system (statfs's
    // f_type) that FileSystem asks for, such as a network share that a test
    // cannot mount.
    std::optional<std::uint32_t> reported = std::nullopt;
    // When set: runs just before the call, so that a test can let another
    // process in at exactly that point.
    std::function<void()> before = nullptr;
    // How many calls of this kind the fault applies to; later ones go
    // through, as when another program lets go of a file after a while.
    std::size_t times = std::numeric_limits<std::size_t>::max();
};

// Forces a fault while it lives. Faults on different kinds of call may be
// forced at the same time; one on a kind that has one already stands in for
// it until it ends, in whatever order the two end. Saves on other threads
// meet it too.
class ScopedFault {
public:
    explicit ScopedFault(InjectedFault fault);
    ScopedFault(const ScopedFault &) = delete;
    ScopedFault &operator=(const ScopedFault &) = delete;
    ~ScopedFault();

private:
    FileCall call_;
    std::uint64_t serial_;
};

// A call as it went through the seam: its kind and what decides an effect
// that a test cannot see afterwards, as passed to the system, else 0: the
// temporary file's open flags (POSIX); the flags of the target's open, the
// temporary file's attributes, the attributes and creation time that the
// new file gets, and the move's flags (Windows).
struct SeamCall {
    FileCall call;
    std::uint64_t argument = 0;
    std::uint64_t time = 0; // Keep (Windows): the creation time
    bool operator==(const SeamCall &) const = default;
};

namespace detail {
// The byte limit forced on calls of this kind; asking does not use up the
// fault.
std::size_t ByteLimitFor(FileCall call) noexcept;
// For a call that is about to be made with these arguments, taken from
// what goes to the system (see SeamCall): records it and returns the fault
// forced on it, if any, which counts as one of its times. Back ends ask
// once before each call. Throws only where a test forces or records calls.
std::optional<InjectedFault> TakeFault(FileCall call, std::uint64_t argument = 0, std::uint64_t time = 0);
void RecordInto(std::vector<SeamCall> *calls) noexcept; // nullptr: stop
} // namespace detail

// Keeps every call that goes through the seam while it lives, in order, so
// that a test can check the steps of a save that no failure would show. A
// record that memory cannot hold stops growing, so that it comes out short.
class ScopedCallRecord {
public:
    ScopedCallRecord() { detail::RecordInto(&calls); }
    ScopedCallRecord(const ScopedCallRecord &) = delete;
    ScopedCallRecord &operator=(const ScopedCallRecord &) = delete;
    ~ScopedCallRecord() { detail::RecordInto(nullptr); }
    std::vector<SeamCall> calls;
};

} // namespace quillfen::runtime
