#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What loads and saves guarantee, as code: both back ends keep this contract.
// docs/files.md says the same to users, per system.
namespace quillfen::runtime {

// An existing file opened for reading. Other readers may share it; a file
// that someone has open for writing is refused, so that we never read a
// palette that is being rewritten under us. On Windows the share mode sees
// to that; on Linux a read lease, which the system grants only on one's own
// files (root: on any) and not on network file systems, where a writer goes
// unnoticed, as it does on other POSIX systems. Closed on destruction.
class SharedReadFile {
public:
    // Paths are UTF-8 on Windows, where they reach the system as absolute
    // wide paths; elsewhere they are passed to it byte for byte. Returns
    // nothing when the file cannot be opened: missing, not a regular file,
    // open for writing elsewhere, or refused by the system.
    static std::optional<SharedReadFile> Open(const std::string &path);

    SharedReadFile(SharedReadFile &&other) noexcept;
    SharedReadFile &operator=(SharedReadFile &&other) noexcept;
    ~SharedReadFile();

    // The file's size in bytes; -1 when the system cannot tell.
    std::int64_t Size();
    // One read request from the start of the file. Returns the count of
    // bytes actually read, 0 on error.
    std::size_t ReadFromStart(std::span<std::byte> into);
    // True when another process has opened the file for writing since it was
    // opened here, so that what was read may be half old, half new. Where
    // share modes keep writers out, that cannot happen.
    bool WrittenSinceOpen();
    void Close() noexcept;

private:
    struct Native; // each system's own, defined beside its code
    SharedReadFile() noexcept;
    std::unique_ptr<Native> native_;
};

// Replaces the file at a path as a whole, or not at all. The new contents go
// to a temporary file in the target's folder, which takes the target's name
// in one rename, only once it is complete and flushed to disk. Until
// Commit() succeeds, the target stays as it was; a replacement that is not
// committed removes its temporary file. Every failure throws EInOutError.
// Paths are taken as SharedReadFile::Open takes them.
//
// What an in-place rewrite would give is kept: a target that the user may
// not write, a folder or a device is refused, and a symbolic link stays a
// link while the file it points to is replaced. What else the replacement
// takes over differs:
//  - POSIX: the target's permission bits, and its owner where we may give it
//    (as root), else its group where we are in it. A symbolic link that another
//    user put in a sticky folder (/tmp) is not followed: refused as access
//    denied. The folder is flushed after the rename as far as it allows; a
//    failure of that flush is not reported, since the new file is in place.
//    Interruptions (SIGINT, SIGTERM, ...) sent to the process wait while the
//    temporary file has a name, whichever thread they reach.
//  - Windows: the target's attributes hidden, system and not indexed, and its
//    creation time; the new file is marked for archiving, as any changed file
//    is. Its security comes from the folder, as a new file's does. A link to a
//    file that does not exist is replaced by a file. The temporary file is
//    hidden until its data is flushed; it takes the kept attributes just before
//    the move, so a process ended in that instant leaves it visible, with the
//    whole new palette. A name whose last part holds ':' (a stream of another
//    file) is refused. A call that another program's brief hold refuses (a
//    virus scanner's, say) is made again, kHoldRetryStepMs × 1, 2, ... later,
//    while the wait ends within kHoldRetryBudgetMs of the replacement's start:
//    one budget, shared by all its calls. The removal of the temporary file
//    after a failure has kCleanupRetryBudgetMs of its own beyond that, so that
//    a hold which spent the save's budget still leaves no temporary file once
//    it ends (the numbers: runtime/file_win32.h). A read-only target is refused
//    at once, through a link too. Loads are not tried again.
class FileReplacement {
public:
    explicit FileReplacement(const std::string &target);
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;
    ~FileReplacement();

    // One write request. Returns the count of bytes actually written.
    std::size_t WriteOnce(std::span<const std::byte> data);
    // Flushes the new contents to disk and puts them in the target's place.
    void Commit();

private:
    // Each system's own, defined beside its code. Its end removes a
    // temporary file that is left, and closes what the replacement opened.
    struct Native;
    void Prepare(const std::string &target); // the constructor's work
    std::unique_ptr<Native> native_;
};

namespace detail {
// A hidden file name of fixed, short length for a replacement to be
// written under beside its target, one that nobody else is likely to use.
// Threads may draw names at the same time.
std::string TemporaryName();
// Windows: whether Windows takes name for a device in any folder ("con.dat").
bool DeviceName(std::wstring_view name);
// Windows: a path as the wide file calls take it: absolute, with \\?\ (a
// share's with \\?\UNC\), or the \\.\ path of a device; empty, with the
// error set, where there is none.
std::wstring SystemPath(const std::string &path);
} // namespace detail

} // namespace quillfen::runtime
