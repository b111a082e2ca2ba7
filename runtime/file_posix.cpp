// File access on POSIX systems, with the Linux facilities that make the
// sharing rule and the atomic replacement work well where they exist.

#include "runtime/fault_injection.h"
#include "runtime/file.h"
#include "runtime/inout_error.h"
#include "runtime/os_error.h"
#include "runtime/paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>
#include <mutex>
#include <system_error>
#include <tuple>
#include <type_traits>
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
    case EFBIG: // beyond the size limit set for this process (ulimit -f)
        return kDiskFull;
    default:
        return kErrnoCodeBase + osError;
    }
}

namespace {

// What a call brings to the seam besides its kind; every part may be left out.
struct SysOptions {
    // What a record of the calls shows (see SeamCall): the flags, which a
    // call that takes an int is given, so that the record shows what the
    // system gets.
    int argument = 0;
    // FileSystem: where the call leaves the type of file system, which a
    // test may make another (InjectedFault::reported).
    std::uint32_t *reported = nullptr;
};

// The seam, which every system call that can fail goes through: makes
// call() unless a test forces it to fail, and returns what it returned, or
// -1 with errno set. A call that a signal interrupts is made again.
template <typename Call>
auto Sys(FileCall kind, Call call, const SysOptions &options = {})
{
    const auto make = [&] {
        if constexpr (std::is_invocable_v<Call, int>)
            return call(options.argument);
        else
            return call();
    };
    const std::optional<InjectedFault> fault = detail::TakeFault(kind, static_cast<std::uint64_t>(options.argument));
    if (fault && fault->before)
        fault->before();
    if (fault && fault->osError != 0) {
        errno = fault->osError;
        return decltype(make())(-1);
    }
    decltype(make()) result;
    do {
        result = make();
    } while (result == -1 && errno == EINTR);
    if (result != -1 && fault && fault->reported && options.reported)
        *options.reported = *fault->reported;
    return result;
}

std::size_t ByteLimit(FileCall kind, std::size_t requested)
{
    return std::min(requested, detail::ByteLimitFor(kind));
}

[[noreturn]] void ThrowOsError(int osError)
{
    throw EInOutError(InOutCodeFromOsError(osError), std::error_code(osError, std::generic_category()));
}

void CloseQuietly(int &fd) noexcept
{
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
}

enum class LeaseOutcome { Held, WriterPresent, Unavailable };

#if defined(__linux__)
// Linux has no share modes; a read lease stands in for them. It is refused
// with EAGAIN while any process has the file open for writing, and a writer
// that opens the file while we hold it waits until we let go, while the
// kernel tells us that it came (the lease is then being broken).
//
// The kernel tells the holder with a signal, SIGIO by default, which ends a
// process that does not handle it. We ask for SIGURG instead, which nothing
// here uses and whose default is to be ignored; a program that handles
// SIGURG itself gets no lease from us rather than a signal it does not expect.
int LeaseBreakSignal()
{
    static const int signal = [] {
        struct sigaction current {};
        if (::sigaction(SIGURG, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO)
            || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
            return 0;
        return SIGURG;
    }();
    return signal;
}

// The type of file system that holds the file, as statfs gives it; 0 when
// the system cannot tell.
std::uint32_t FileSystemType(int fd)
{
    std::uint32_t type = 0;
    const auto ask = [&] {
        struct statfs fs {};
        const int result = ::fstatfs(fd, &fs);
        type = static_cast<std::uint32_t>(fs.f_type); // the magic numbers are 32 bits, whatever f_type's width
        return result;
    };
    return Sys(FileCall::FileSystem, ask, {.reported = &type}) == 0 ? type : 0;
}

LeaseOutcome TakeReadLease(int fd)
{
    const int signal = LeaseBreakSignal();
    if (signal == 0)
        return LeaseOutcome::Unavailable;
    const auto take = [&] { return ::fcntl(fd, F_SETSIG, signal) == 0 ? ::fcntl(fd, F_SETLEASE, F_RDLCK) : -1; };
    if (Sys(FileCall::Lease, take) == 0)
        return LeaseOutcome::Held;
    // EACCES, EINVAL, ENOLCK: not the owner, not a regular file, or no
    // leases here. We cannot tell.
    if (errno != EAGAIN)
        return LeaseOutcome::Unavailable;
    // Network file systems answer EAGAIN with no writer at all; elsewhere,
    // and where the file system is unknown, a writer has the file open.
    constexpr std::uint32_t kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
    const std::uint32_t type = FileSystemType(fd);
    const bool network = type == kNfs || type == kSmb || type == kCifs || type == kSmb2;
    return network ? LeaseOutcome::Unavailable : LeaseOutcome::WriterPresent;
}

bool LeaseBroken(int fd)
{
    return Sys(FileCall::Lease, [&] { return ::fcntl(fd, F_GETLEASE); }) != F_RDLCK;
}
#else
LeaseOutcome TakeReadLease(int)
{
    return LeaseOutcome::Unavailable;
}

bool LeaseBroken(int)
{
    return false;
}
#endif

// What the kernel checks before it follows a link for us, where it guards
// against planted links (fs.protected_symlinks): in a sticky, world-writable
// folder such as /tmp, a link that neither we nor the folder's owner own may
// have been put there by anyone, to point our write at a file of ours. We
// check it whether or not the kernel is set to.
bool PlantedLink(const std::string &link, const struct stat &linkStat)
{
    if (linkStat.st_uid == ::geteuid())
        return false;
    struct stat folder {};
    if (Sys(FileCall::Resolve, [&] { return ::stat(FolderOf(link).c_str(), &folder); }) != 0)
        ThrowOsError(errno);
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) && folder.st_uid != linkStat.st_uid;
}

// Follows symbolic links to the file that a write through them would reach,
// which need not exist yet.
constexpr int kMaxLinks = 40; // the kernel's own limit

std::string ResolveLinks(std::string path)
{
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        const int found = Sys(FileCall::Resolve, [&] { return ::lstat(path.c_str(), &st); });
        if (found != 0 && errno != ENOENT && errno != ENOTDIR)
            ThrowOsError(errno);
        if (found != 0 || !S_ISLNK(st.st_mode))
            return path; // a file, or nothing yet, or no folder: opening the folder says which
        if (PlantedLink(path, st))
            ThrowOsError(EACCES);
        char link[PATH_MAX];
        const ssize_t length = Sys(FileCall::Resolve, [&] { return ::readlink(path.c_str(), link, sizeof link); });
        if (length < 0)
            ThrowOsError(errno);
        if (static_cast<std::size_t>(length) == sizeof link)
            ThrowOsError(ENAMETOOLONG);
        std::string target(link, static_cast<std::size_t>(length));
        path = target.front() == '/' ? std::move(target) : WithFileName(path, target);
    }
    ThrowOsError(ELOOP);
}

// A write beyond the size limit set for this process (ulimit -f) raises
// SIGXFSZ, which ends a process that does not handle it. Ignored, the write
// fails with EFBIG instead and is reported like any other.
void LetOversizeWritesFail()
{
    static const bool done = [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
            && current.sa_handler == SIG_DFL)
            ::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)done;
}

// The signals that ask a program to stop. While a temporary file has a name,
// they are caught, whichever thread they reach, and sent to the process again
// once it is renamed or removed: only then does the program end or handle them.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::mutex g_holdLock;
int g_holds = 0;                  // saves under way in this process that hold them
struct sigaction g_earlier[NSIG]; // what the program had, by signal
std::atomic<unsigned> g_caught{0};

// Returns 1, the count of holds taken, for ReleaseInterruptions.
int HoldInterruptions()
{
    const std::lock_guard lock(g_holdLock);
    if (g_holds++ > 0)
        return 1;
    struct sigaction catcher {};
    catcher.sa_handler = [](int signal) { g_caught.fetch_or(1u << signal); };
    catcher.sa_flags = SA_RESTART;
    for (int signal : kInterruptions)
        ::sigaction(signal, &catcher, &g_earlier[signal]);
    return 1;
}

// Puts back what the program had for each interruption, then sends one that
// came meanwhile to the process again (an ignored one is dropped), once the
// lock is let go: the program's handler may run at once, and save.
void ReleaseInterruptions(int held) noexcept
{
    unsigned caught = 0;
    {
        const std::lock_guard lock(g_holdLock);
        if (held == 0 || --g_holds > 0)
            return;
        for (int signal : kInterruptions)
            ::sigaction(signal, &g_earlier[signal], nullptr);
        caught = g_caught.exchange(0);
    }
    for (int signal : kInterruptions)
        if (caught & (1u << signal))
            ::kill(::getpid(), signal);
}

// The target's folder, for the names of the save to be relative to. Even
// a folder that we may write but not list will do, then without the flush.
int OpenFolder(const std::string &path)
{
    int fd = Sys(FileCall::Open, [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
#if defined(O_PATH)
    if (fd < 0 && errno == EACCES)
        fd = Sys(FileCall::Open, [&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
#endif
    if (fd < 0)
        ThrowOsError(errno);
    return fd;
}

// Gives the temporary file a new name, by make(name, flags) for one hidden
// name after another until one is free; returns what make returned, and the
// name.
template <typename Make>
std::pair<int, std::string> UnderANewName(int flags, Make make)
{
    for (;;) {
        std::string name = detail::TemporaryName();
        const int result = Sys(FileCall::Create, std::bind_front(make, name.c_str()), {.argument = flags});
        if (result >= 0)
            return {result, std::move(name)};
        if (errno != EEXIST)
            ThrowOsError(errno);
    }
}

} // namespace

// ---- Reading ---------------------------------------------------------------

struct SharedReadFile::Native {
    int fd = -1;
    std::int64_t size = -1;          // learnt at the open, under the lease
    bool watchingForWriters = false; // where the system tells us of a writer
    ~Native() { CloseQuietly(fd); }
};

SharedReadFile::SharedReadFile() noexcept = default;
SharedReadFile::SharedReadFile(SharedReadFile &&other) noexcept = default;
SharedReadFile &SharedReadFile::operator=(SharedReadFile &&other) noexcept = default;
SharedReadFile::~SharedReadFile() = default;

std::optional<SharedReadFile> SharedReadFile::Open(const std::string &path)
{
    SharedReadFile file;
    file.native_ = std::make_unique<Native>();
    // Non-blocking, so that a FIFO cannot stall the open.
    const int fd = file.native_->fd =
        Sys(FileCall::Open, [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0)
        return std::nullopt;

    // The lease is held until the file is closed, over the size check and
    // the read, so that a writer cannot slip in between unnoticed.
    const LeaseOutcome lease = TakeReadLease(fd);
    if (lease == LeaseOutcome::WriterPresent)
        return std::nullopt;
    file.native_->watchingForWriters = lease == LeaseOutcome::Held;

    // Directories, FIFOs, devices and sockets are not files to load. On a
    // regular file O_NONBLOCK changes nothing, so it may stay set.
    struct stat st {};
    if (Sys(FileCall::Inspect, [&] { return ::fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    file.native_->size = st.st_size;
    return file;
}

std::int64_t SharedReadFile::Size()
{
    return native_->size;
}

std::size_t SharedReadFile::ReadFromStart(std::span<std::byte> into)
{
    const std::size_t request = ByteLimit(FileCall::Read, into.size());
    const ssize_t count = Sys(FileCall::Read, [&] { return ::pread(native_->fd, into.data(), request, 0); });
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

bool SharedReadFile::WrittenSinceOpen()
{
    return native_->watchingForWriters && LeaseBroken(native_->fd);
}

void SharedReadFile::Close() noexcept
{
    // Nothing was written, so there is nothing that closing could lose. The
    // lease goes with the descriptor, and a waiting writer goes on.
    if (native_) {
        native_->watchingForWriters = false;
        CloseQuietly(native_->fd);
    }
}

// ---- Replacing -------------------------------------------------------------

struct FileReplacement::Native {
    int file = -1; // the new file
    // The folder of the file that gets replaced, which the two names below
    // are relative to.
    int folder = -1;
    // The name in folder of the file that a write through the target's
    // links would reach, which need not exist yet.
    std::string targetName;
    std::string tempName; // the new file's, once it has one
    int heldSignals = 0;  // interruptions held back while tempName exists
    ~Native()
    {
        CloseQuietly(file);
        if (!tempName.empty())
            ::unlinkat(folder, tempName.c_str(), 0);
        CloseQuietly(folder);
        ReleaseInterruptions(heldSignals);
    }
};

FileReplacement::FileReplacement(const std::string &target) : native_(std::make_unique<Native>())
{
    Prepare(target);
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Prepare(const std::string &target)
{
    // An existing target must be a file that we could have rewritten in place.
    // Asked without opening it, which would break other readers' leases and
    // tell file watchers that it changed; and of the name itself, so that a
    // link renamed into its place since the links were followed is never
    // taken for the file it reaches: they are followed again.
    struct stat existing {};
    bool exists = false;
    for (int round = 0;; ++round) {
        const std::string resolved = ResolveLinks(target);
        CloseQuietly(native_->folder);
        native_->folder = OpenFolder(FolderOf(resolved));
        native_->targetName = FileNameOf(resolved);
        const auto inspect = [&] {
            return ::fstatat(native_->folder, native_->targetName.c_str(), &existing, AT_SYMLINK_NOFOLLOW);
        };
        exists = Sys(FileCall::Inspect, inspect) == 0;
        if (!exists && errno != ENOENT)
            ThrowOsError(errno);
        if (!exists || !S_ISLNK(existing.st_mode))
            break;
        if (round == kMaxLinks)
            ThrowOsError(ELOOP);
    }
    const int folder = native_->folder;
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            ThrowOsError(EISDIR);
        if (!S_ISREG(existing.st_mode))
            ThrowOsError(EACCES); // a device or FIFO is never replaced by a file
        const auto access = [&] {
            return ::faccessat(folder, native_->targetName.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
        };
        if (Sys(FileCall::Access, access) != 0)
            ThrowOsError(errno);
    }

    LetOversizeWritesFail();
#if defined(O_TMPFILE)
    // A file with no name cannot be left behind, whatever happens to us. It
    // gets its name through /proc, so without /proc (a chroot, a small
    // container) a named one is used from the start.
    constexpr int kUnnamed = O_TMPFILE | O_RDWR | O_CLOEXEC;
    if (Sys(FileCall::Access, [] { return ::access("/proc/self/fd", F_OK); }) == 0) {
        const auto create = [&](int flags) { return ::openat(folder, ".", flags, 0666); };
        native_->file = Sys(FileCall::CreateUnnamed, create, {.argument = kUnnamed});
        if (native_->file < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            ThrowOsError(errno);
    }
#endif
    if (native_->file < 0) {
        native_->heldSignals = HoldInterruptions();
        constexpr int kNamed = O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;
        std::tie(native_->file, native_->tempName) =
            UnderANewName(kNamed, [&](const char *name, int flags) { return ::openat(folder, name, flags, 0666); });
    }

    if (exists) {
        // Keep the owner where we may (as root, say), else the group where
        // we are in it, for the others in that group to write the file still;
        // otherwise it is ours. First, because a change of owner clears the
        // setuid and setgid bits.
        const auto give = [&](uid_t owner) { return ::fchown(native_->file, owner, existing.st_gid); };
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            && Sys(FileCall::Keep, [&] { return give(existing.st_uid); }) != 0)
            (void)Sys(FileCall::Keep, [&] { return give(static_cast<uid_t>(-1)); });
        if (Sys(FileCall::Keep, [&] { return ::fchmod(native_->file, existing.st_mode & 07777); }) != 0)
            ThrowOsError(errno);
    }
}

std::size_t FileReplacement::WriteOnce(std::span<const std::byte> data)
{
    const std::size_t request = ByteLimit(FileCall::Write, data.size());
    const ssize_t count = Sys(FileCall::Write, [&] { return ::write(native_->file, data.data(), request); });
    if (count < 0)
        ThrowOsError(errno);
    return static_cast<std::size_t>(count);
}

void FileReplacement::Commit()
{
    const int folder = native_->folder;
    if (Sys(FileCall::Flush, [&] { return ::fdatasync(native_->file); }) != 0)
        ThrowOsError(errno);

#if defined(O_TMPFILE)
    // rename() needs a name, and linkat() will not replace one: name the
    // unnamed file first, then move it over the target.
    if (native_->tempName.empty()) {
        native_->heldSignals = HoldInterruptions();
        const std::string procPath = "/proc/self/fd/" + std::to_string(native_->file);
        native_->tempName = UnderANewName(AT_SYMLINK_FOLLOW, [&](const char *name, int flags) {
                                return ::linkat(AT_FDCWD, procPath.c_str(), folder, name, flags);
                            }).second;
    }
#endif

    // close() is not repeated on EINTR: on Linux the descriptor is gone anyway,
    // and the data is flushed. One that a test fails stays open, for the end.
    const auto close = [&] { return ::close(std::exchange(native_->file, -1)) == 0 || errno == EINTR ? 0 : -1; };
    if (Sys(FileCall::Close, close) != 0)
        ThrowOsError(errno);

    const auto rename = [&] {
        return ::renameat(folder, native_->tempName.c_str(), folder, native_->targetName.c_str());
    };
    if (Sys(FileCall::Rename, rename) != 0)
        ThrowOsError(errno);
    native_->tempName.clear();

    // Make the new name itself durable. A failure is not reported, as it would
    // say that the earlier file is still in place: some file systems refuse
    // it, and a folder opened only to name files in (O_PATH) cannot be flushed.
    (void)Sys(FileCall::FlushFolder, [&] { return ::fsync(folder); });
}

} // namespace quillfen::runtime
