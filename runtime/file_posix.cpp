// File access on POSIX systems, with the Linux facilities that make the
// sharing rule and the atomic replacement work well where they exist.

#include "runtime/fault_injection.h"
#include "runtime/file.h"
#include "runtime/inout_error.h"
#include "runtime/os_error.h"

#include <cerrno>
#include <climits>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace quillfen::runtime {

int InOutCodeFromOsError(int osError) noexcept
{
    switch (osError) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return kInvalidFilename;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return kFileAccessDenied;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
        return kDiskFull;
    default:
        return kErrnoCodeBase + osError;
    }
}

namespace {

int Fd(NativeHandle handle)
{
    return static_cast<int>(handle);
}

// Makes a system call, unless a test forces this kind of call to fail, and
// repeats it when a signal interrupts it.
template <typename Call>
auto Sys(FileCall kind, Call call) -> decltype(call())
{
    if (const InjectedFault *fault = detail::FaultFor(kind); fault && fault->osError != 0) {
        errno = fault->osError;
        return -1;
    }
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

std::size_t ByteLimit(FileCall kind, std::size_t requested)
{
    const InjectedFault *fault = detail::FaultFor(kind);
    return fault && fault->byteLimit < requested ? fault->byteLimit : requested;
}

[[noreturn]] void ThrowOsError(int osError)
{
    throw EInOutError(InOutCodeFromOsError(osError));
}

#if defined(__linux__)
// Linux has no share modes. A read lease is refused with EAGAIN while any
// process has the file open for writing, so asking for one and giving it
// back at once tells us whether there is a writer. It must not be held: the
// kernel signals the holder when someone else opens the file for writing.
bool OpenForWritingElsewhere(int fd)
{
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    // EACCES, EINVAL, ENOLCK: not the owner, or no leases here. We cannot tell.
    if (errno != EAGAIN)
        return false;
    // Network file systems answer EAGAIN with no writer at all.
    constexpr long kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return true;
    const long type = static_cast<long>(fs.f_type);
    return type != kNfs && type != kSmb && type != kCifs && type != kSmb2;
}
#else
bool OpenForWritingElsewhere(int)
{
    return false;
}
#endif

std::string DirectoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file that a write through them would reach,
// which need not exist yet.
std::string ResolveLinks(std::string path)
{
    constexpr int kMaxLinks = 40; // the kernel's own limit
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char link[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
        if (length < 0)
            ThrowOsError(errno);
        if (static_cast<std::size_t>(length) == sizeof link)
            ThrowOsError(ENAMETOOLONG);
        std::string target(link, static_cast<std::size_t>(length));
        path = target.front() == '/' ? std::move(target) : DirectoryOf(path) + '/' + target;
    }
    ThrowOsError(ELOOP);
}

// Opens a new temporary file with a name beside the target.
std::pair<int, std::string> CreateNamedTemporary(const std::string &target)
{
    for (;;) {
        std::string name = detail::TemporaryNameFor(target, "/");
        const int fd = Sys(FileCall::Create, [&] {
            return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        });
        if (fd >= 0)
            return {fd, std::move(name)};
        if (errno != EEXIST)
            ThrowOsError(errno);
    }
}

} // namespace

// ---- Reading ---------------------------------------------------------------

std::optional<SharedReadFile> SharedReadFile::Open(const std::string &path)
{
    // Non-blocking, so that a FIFO cannot stall the open.
    const int fd = Sys(FileCall::Open, [&] {
        return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0)
        return std::nullopt;
    SharedReadFile file(fd);

    // Directories, FIFOs, devices and sockets are not files to load. On a
    // regular file O_NONBLOCK changes nothing, so it may stay set.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    if (OpenForWritingElsewhere(fd))
        return std::nullopt;
    return file;
}

std::int64_t SharedReadFile::Size()
{
    struct stat st {};
    if (Sys(FileCall::Size, [&] { return ::fstat(Fd(handle_), &st); }) != 0)
        return -1;
    return st.st_size;
}

std::size_t SharedReadFile::ReadFromStart(std::span<std::byte> into)
{
    const std::size_t request = ByteLimit(FileCall::Read, into.size());
    const ssize_t count = Sys(FileCall::Read, [&] { return ::pread(Fd(handle_), into.data(), request, 0); });
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void SharedReadFile::Close() noexcept
{
    // Nothing was written, so there is nothing that closing could lose.
    if (handle_ != kNoHandle)
        ::close(Fd(std::exchange(handle_, kNoHandle)));
}

// ---- Replacing -------------------------------------------------------------

FileReplacement::FileReplacement(const std::string &target)
    : targetPath_(ResolveLinks(target))
{
    // An existing target must be a file that we could have rewritten in place.
    struct stat existing {};
    const bool exists = ::stat(targetPath_.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            ThrowOsError(EISDIR);
        if (!S_ISREG(existing.st_mode))
            ThrowOsError(EACCES); // a device or FIFO is never replaced by a file
        const int probe = Sys(FileCall::Open, [&] {
            return ::open(targetPath_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        });
        if (probe < 0)
            ThrowOsError(errno);
        ::close(probe);
    }

#if defined(O_TMPFILE)
    // A file with no name cannot be left behind, whatever happens to us.
    const std::string folder = DirectoryOf(targetPath_);
    const int fd = Sys(FileCall::CreateUnnamed, [&] {
        return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    });
    if (fd >= 0) {
        handle_ = fd;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        ThrowOsError(errno);
    }
#endif
    if (handle_ == kNoHandle)
        std::tie(handle_, tempPath_) = CreateNamedTemporary(targetPath_);

    if (exists) {
        if (::fchmod(Fd(handle_), existing.st_mode & 07777) != 0) {
            const int error = errno;
            Discard();
            ThrowOsError(error);
        }
        // Keep the owner where we may (as root, say); otherwise it is ours.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            (void)!::fchown(Fd(handle_), existing.st_uid, existing.st_gid);
    }
}

std::size_t FileReplacement::WriteOnce(std::span<const std::byte> data)
{
    const std::size_t request = ByteLimit(FileCall::Write, data.size());
    const ssize_t count = Sys(FileCall::Write, [&] { return ::write(Fd(handle_), data.data(), request); });
    if (count < 0)
        ThrowOsError(errno);
    return static_cast<std::size_t>(count);
}

void FileReplacement::Commit()
{
    if (Sys(FileCall::Flush, [&] { return ::fdatasync(Fd(handle_)); }) != 0)
        ThrowOsError(errno);

#if defined(O_TMPFILE)
    // rename() needs a name, and linkat() will not replace one: name the
    // anonymous file first, then move it over the target.
    while (tempPath_.empty()) {
        const std::string procPath = "/proc/self/fd/" + std::to_string(Fd(handle_));
        std::string name = detail::TemporaryNameFor(targetPath_, "/");
        if (Sys(FileCall::Create, [&] {
                return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            }) == 0)
            tempPath_ = std::move(name);
        else if (errno != EEXIST)
            ThrowOsError(errno);
    }
#endif

    // close() is not repeated on EINTR: on Linux the descriptor is gone anyway.
    const int fd = Fd(std::exchange(handle_, kNoHandle));
    if (const InjectedFault *fault = detail::FaultFor(FileCall::Close); fault && fault->osError != 0) {
        ::close(fd);
        ThrowOsError(fault->osError);
    }
    if (::close(fd) != 0)
        ThrowOsError(errno);

    if (Sys(FileCall::Rename, [&] { return ::rename(tempPath_.c_str(), targetPath_.c_str()); }) != 0)
        ThrowOsError(errno);
    tempPath_.clear();

    // Make the new name itself durable. The file is in place already, so a
    // failure here has nothing left to report.
    const int folder = ::open(DirectoryOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void FileReplacement::Discard() noexcept
{
    if (handle_ != kNoHandle)
        ::close(Fd(std::exchange(handle_, kNoHandle)));
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

} // namespace quillfen::runtime
