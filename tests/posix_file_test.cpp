// What only a POSIX system can show: other processes, permissions that root
// would ignore, a disk that really fills up, links and file modes.

#include "test_support.h"

#include "core/palette.h"
#include "runtime/fault_injection.h"
#include "runtime/file.h"
#include "runtime/inout_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillfen {

namespace {

using testing::Bytes;
using testing::NumberedPaletteBytes;
using testing::ReadBytes;
using testing::SaveOutcome;
using testing::TempFolder;
using testing::WriteBytes;

constexpr uid_t kNobody = 65534;

// Runs body in a forked child and returns the text it returned. As root, the
// child first becomes nobody, because root ignores file permissions.
std::string InChild(const std::function<std::string()> &body, bool dropPrivileges)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result;
        if (dropPrivileges && ::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            result = "cannot become nobody";
        else
            result = body();
        (void)!::write(pipeFds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

std::string AsNobody(const std::function<std::string()> &body)
{
    return InChild(body, true);
}

// Runs body in a forked child and returns its wait status.
int ChildStatus(const std::function<void()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// In a private mount namespace of a forked child, as root: body's text, or
// why the namespace could not be made.
std::string InPrivateMounts(const std::function<std::string()> &body)
{
    return InChild(
        [&]() -> std::string {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return "no mount namespace: " + std::string(std::strerror(errno));
            return body();
        },
        false);
}

// Another process: it does what inChild says, reports back what that
// returns and waits until it is released. Of our open files it keeps only
// those in keepOpen.
class OtherProcess {
public:
    explicit OtherProcess(const std::function<std::string()> &inChild, std::set<int> keepOpen = {})
    {
        int release[2], report[2];
        if (::pipe(release) != 0 || ::pipe(report) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Nothing of ours, such as a file that we hold a lease on, stays
            // open in the child.
            keepOpen.insert({release[0], report[1]});
            for (int fd = 3; fd < 1024; ++fd)
                if (!keepOpen.contains(fd))
                    ::close(fd);
            const std::string said = inChild();
            (void)!::write(report[1], said.data(), said.size());
            char byte;
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(release[0]);
        ::close(report[1]);
        release_ = release[1];
        report_ = report[0];
    }
    OtherProcess(const OtherProcess &) = delete;
    OtherProcess &operator=(const OtherProcess &) = delete;
    ~OtherProcess() { Release(); }

    // What the child said, waiting at most timeout for it.
    std::string Said(std::chrono::milliseconds timeout)
    {
        pollfd ready{.fd = report_, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1)
            return "";
        char buffer[256];
        const ssize_t n = ::read(report_, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

    void Release()
    {
        if (pid_ <= 0)
            return;
        ::close(release_);
        ::close(report_);
        ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    int report_ = -1;
};

// How many descriptors the process has open.
long OpenDescriptors()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

Bytes OtherPalette()
{
    Bytes bytes = NumberedPaletteBytes();
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

bool SourcePaletteHolds(const Bytes &bytes)
{
    return std::memcmp(SourcePalette.data(), bytes.data(), PaletteFileSize) == 0;
}

class PosixFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memcpy(SourcePalette.data(), NumberedPaletteBytes().data(), PaletteFileSize);
        BuildSkyPalette();
        // nobody must be able to reach the folder.
        ::chmod(folder.Path().c_str(), 0755);
    }

    TempFolder folder;
};

// ---- Loading ----------------------------------------------------------------

// What may not be a file, or of which the system cannot tell, is refused
// without a wait.
TEST_F(PosixFileTest, WhatMayNotBeAFileIsRefusedAtOnce)
{
    const std::string fifo = folder / "pal0-fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    WriteBytes(folder / "pal0-good.dat", NumberedPaletteBytes());
    const struct {
        std::string path;
        std::optional<runtime::InjectedFault> fault;
    } cases[] = {
        {fifo, {}},
        {"/dev/null", {}},
        {"/dev/zero", {}},
        {folder / "pal0-good.dat", runtime::InjectedFault{.call = runtime::FileCall::Inspect, .osError = EIO}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<runtime::ScopedFault> fault;
        if (c.fault)
            fault.emplace(*c.fault);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LoadPalette(c.path), PaletteLoadResult::CannotOpen);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

// Root may take a lease on any file, so as root a writer of another user's
// palette is noticed too.
TEST_F(PosixFileTest, AnotherProcessThatWritesTheFileBlocksTheLoad)
{
    const std::string path = folder / "pal0-held.dat";
    WriteBytes(path, NumberedPaletteBytes());
    std::vector<uid_t> owners = {::geteuid()};
    if (::geteuid() == 0)
        owners.push_back(kNobody);
    const struct {
        int flags;
        PaletteLoadResult expected;
    } cases[] = {
        {O_WRONLY | O_APPEND, PaletteLoadResult::CannotOpen},
        {O_RDWR, PaletteLoadResult::CannotOpen},
        {O_RDONLY, PaletteLoadResult::Loaded},
    };
    for (const uid_t owner : owners) {
        ASSERT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << "owner " << owner << ", flags " << c.flags);
            // The holder keeps the file open until it is released.
            OtherProcess holder([&] { return std::string(::open(path.c_str(), c.flags) >= 0 ? "open" : "not open"); });
            ASSERT_EQ(holder.Said(std::chrono::seconds(5)), "open");
            EXPECT_EQ(LoadPalette(path), c.expected);
        }
        EXPECT_EQ(LoadPalette(path), PaletteLoadResult::Loaded) << "once the writer is gone";
    }
}

// A refused lease means a writer on a local disk. The servers of network
// shares (NFS, SMB) refuse leases with no writer at all, so there the load
// goes on, as on a system without leases; where the kind of file system is
// unknown, the refusal stands.
TEST_F(PosixFileTest, ARefusedLeaseMeansAWriterExceptOnANetworkShare)
{
    const std::string path = folder / "pal0-shared.dat";
    WriteBytes(path, NumberedPaletteBytes());
    const struct {
        const char *where;
        int leaseError;
        std::optional<std::uint32_t> fileSystemType; // none: this folder's own
        int fileSystemError;
        PaletteLoadResult expected;
    } cases[] = {
        {"this disk", EAGAIN, std::nullopt, 0, PaletteLoadResult::CannotOpen},
        {"NFS", EAGAIN, 0x6969, 0, PaletteLoadResult::Loaded},
        {"SMB", EAGAIN, 0x517B, 0, PaletteLoadResult::Loaded},
        {"CIFS", EAGAIN, 0xFF534D42, 0, PaletteLoadResult::Loaded},
        {"SMB2", EAGAIN, 0xFE534D42, 0, PaletteLoadResult::Loaded},
        {"unknown file system", EAGAIN, std::nullopt, EIO, PaletteLoadResult::CannotOpen},
        {"no leases here", EINVAL, std::nullopt, 0, PaletteLoadResult::Loaded},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        SourcePalette = {};
        const runtime::ScopedFault lease({.call = runtime::FileCall::Lease, .osError = c.leaseError});
        const runtime::ScopedFault fileSystem(
            {.call = runtime::FileCall::FileSystem, .osError = c.fileSystemError, .reported = c.fileSystemType});
        EXPECT_EQ(LoadPalette(path), c.expected);
        EXPECT_EQ(SourcePaletteHolds(NumberedPaletteBytes()), c.expected == PaletteLoadResult::Loaded);
    }
}

// A writer that opens the file while we read it waits for us, and we hear of
// it: what we read may be torn, and the load is refused.
TEST_F(PosixFileTest, AWriterThatComesDuringTheLoadIsNoticed)
{
    const std::string path = folder / "pal0-rewritten.dat";
    WriteBytes(path, NumberedPaletteBytes());
    const Bytes other = OtherPalette();
    SourcePalette = {};
    std::unique_ptr<OtherProcess> writer;
    {
        // Just before the read, a writer starts to rewrite the file in two
        // halves. It gets as far as it can in 200 ms.
        const auto startWriter = [&] {
            writer = std::make_unique<OtherProcess>([&] {
                const int fd = ::open(path.c_str(), O_WRONLY);
                (void)!::pwrite(fd, other.data(), PaletteFileSize / 2, 0);
                return std::string("half written");
            });
            writer->Said(std::chrono::milliseconds(200));
        };
        runtime::ScopedFault writerArrives({.call = runtime::FileCall::Read, .before = startWriter});
        EXPECT_EQ(LoadPalette(path), PaletteLoadResult::CannotOpen);
    }
    EXPECT_TRUE(SourcePaletteHolds(testing::Filled(PaletteFileSize, 0))) << "nothing may have been loaded";
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->Said(std::chrono::seconds(5)), "half written") << "the writer went on once we let go";
}

// The kernel signals a lease holder when a writer comes; that signal must
// never end the program. A second process opens the file for writing over
// and over while we load it.
TEST_F(PosixFileTest, LoadsSurviveAWriterInALoop)
{
    const std::string path = folder / "pal0-busy.dat";
    WriteBytes(path, NumberedPaletteBytes());
    const pid_t writer = ::fork();
    if (writer == 0) {
        for (;;)
            ::close(::open(path.c_str(), O_WRONLY));
    }
    const int status = ChildStatus([&] {
        for (int i = 0; i < 1000; ++i) {
            const PaletteLoadResult result = LoadPalette(path);
            if (result != PaletteLoadResult::Loaded && result != PaletteLoadResult::CannotOpen)
                ::_exit(2);
            if (result == PaletteLoadResult::Loaded && !SourcePaletteHolds(NumberedPaletteBytes()))
                ::_exit(3);
        }
    });
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Linux grants a lease only to the file's owner, so a palette of another
// user (one shared by the administrator, say) is read without the check for
// writers, and loads; one that the user may not read does not.
TEST_F(PosixFileTest, APaletteOfAnotherUserLoadsWhereItMayBeRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root";
    const std::string path = folder / "pal0-shared.dat";
    WriteBytes(path, OtherPalette());
    const struct {
        mode_t mode;
        std::string expected;
    } cases[] = {{0644, "loaded"}, {0600, "not loaded"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(AsNobody([&] {
                      const bool loaded = LoadPalette(path) == PaletteLoadResult::Loaded;
                      return std::string(loaded && SourcePaletteHolds(OtherPalette()) ? "loaded" : "not loaded");
                  }),
                  c.expected);
    }
}

// ---- Saving: what the system refuses ----------------------------------------

TEST_F(PosixFileTest, SavesThatTheUserMayNotMakeAreRefused)
{
    const Bytes earlier = testing::Filled(1024, 0x11);
    const std::string locked = folder / "locked";
    const std::string mine = folder / "mine";
    std::filesystem::create_directory(locked);
    std::filesystem::create_directory(mine);
    ::chmod(locked.c_str(), 0755);
    WriteBytes(locked + "/pal0-sky.dat", earlier);
    WriteBytes(mine + "/pal0-ro.dat", earlier);
    ASSERT_EQ(::chown(mine.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((mine + "/pal0-ro.dat").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod((mine + "/pal0-ro.dat").c_str(), 0444), 0);
    // A drop box: ours to write into and to pass through, not to list.
    const std::string dropBox = folder / "drop-box";
    std::filesystem::create_directory(dropBox);
    WriteBytes(dropBox + "/pal0-sky.dat", earlier);
    ASSERT_EQ(::chown(dropBox.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((dropBox + "/pal0-sky.dat").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(dropBox.c_str(), 0300), 0);

    const struct {
        const char *what;
        std::string chosenName;
        std::string expected;
    } cases[] = {
        {"new file in a folder we may not write", locked + "/pal0-new", "5 File access denied"},
        {"existing file in a folder we may not write", locked + "/pal0-sky", "5 File access denied"},
        {"read-only file in our own folder", mine + "/pal0-ro", "5 File access denied"},
        {"a new file where we may write", mine + "/pal0-ok", "ok"},
        {"a new file in a folder we may write but not read", dropBox + "/pal0-new", "ok"},
        {"an existing file in a folder we may write but not read", dropBox + "/pal0-sky", "ok"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AsNobody([&] { return SaveOutcome(c.chosenName); }), c.expected);
    }
    EXPECT_EQ(ReadBytes(locked + "/pal0-sky.dat"), earlier);
    EXPECT_EQ(ReadBytes(mine + "/pal0-ro.dat"), earlier);
    EXPECT_EQ(testing::NamesIn(locked), std::set<std::string>{"pal0-sky.dat"});
    EXPECT_EQ(testing::NamesIn(mine), (std::set<std::string>{"pal0-ok.dat", "pal0-ro.dat"}));
    EXPECT_EQ(std::filesystem::status(mine + "/pal0-ro.dat").permissions(), std::filesystem::perms(0444));
    ASSERT_EQ(::chmod(dropBox.c_str(), 0700), 0);
    EXPECT_EQ(testing::NamesIn(dropBox), (std::set<std::string>{"pal0-new.dat", "pal0-sky.dat"}));
    EXPECT_EQ(ReadBytes(dropBox + "/pal0-sky.dat"), ReadBytes(dropBox + "/pal0-new.dat"));
    EXPECT_NE(ReadBytes(dropBox + "/pal0-sky.dat"), earlier);
}

// Another user's link in a sticky, world-writable folder such as /tmp is
// not followed: it may have been planted to make us overwrite our own file.
// Elsewhere it is.
TEST_F(PosixFileTest, LinksPlantedInStickyFoldersAreNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a link of another user's needs root";
    const Bytes victim = testing::Filled(1024, 0x11);
    WriteBytes(folder / "victim.dat", victim);
    const std::string shared = folder / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::filesystem::create_symlink(folder / "victim.dat", shared + "/pal0-planted.dat");
    ASSERT_EQ(::lchown((shared + "/pal0-planted.dat").c_str(), kNobody, kNobody), 0);
    std::filesystem::create_symlink(folder / "mine.dat", shared + "/pal0-mine.dat");

    EXPECT_EQ(SaveOutcome(shared + "/pal0-planted"), "5 File access denied");
    EXPECT_EQ(ReadBytes(folder / "victim.dat"), victim);
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/pal0-planted.dat"));
    EXPECT_EQ(SaveOutcome(shared + "/pal0-mine"), "ok") << "our own link is followed";
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/pal0-mine.dat"));
    EXPECT_EQ(testing::NamesIn(shared), (std::set<std::string>{"pal0-mine.dat", "pal0-planted.dat"}));

    // Outside such a folder, another user's link is followed like any other.
    std::filesystem::create_symlink(folder / "theirs.dat", folder / "pal0-theirs.dat");
    ASSERT_EQ(::lchown((folder / "pal0-theirs.dat").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(SaveOutcome(folder / "pal0-theirs"), "ok");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "pal0-theirs.dat"));
    EXPECT_EQ(LoadPalette(folder / "theirs.dat"), PaletteLoadResult::Loaded);

    // A user's own link in a sticky folder of root's is followed too.
    EXPECT_EQ(AsNobody([&] {
                  if (::symlink("nobody.dat", (shared + "/pal0-nobody.dat").c_str()) != 0)
                      return std::string("no link");
                  return SaveOutcome(shared + "/pal0-nobody");
              }),
              "ok");
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/pal0-nobody.dat"));
    EXPECT_EQ(LoadPalette(shared + "/nobody.dat"), PaletteLoadResult::Loaded);
}

// A save does what a write in place could: a FIFO or a device is not
// replaced by a file.
TEST_F(PosixFileTest, AFifoOrADeviceIsNotReplaced)
{
    // The device is the one that /dev/null is.
    const struct {
        const char *name;
        mode_t mode;
    } cases[] = {{"pal0-fifo", S_IFIFO | 0666}, {"pal0-null", S_IFCHR | 0666}};
    std::set<std::string> made;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (S_ISCHR(c.mode) && ::geteuid() != 0)
            continue; // making a device needs root
        const std::string target = folder / c.name;
        ASSERT_EQ(::mknod((target + ".dat").c_str(), c.mode, makedev(1, 3)), 0);
        made.insert(std::string(c.name) + ".dat");
        EXPECT_EQ(SaveOutcome(target), "5 File access denied");
        struct stat st {};
        ASSERT_EQ(::lstat((target + ".dat").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.mode & S_IFMT);
    }
    EXPECT_EQ(folder.Names(), made);
}

TEST_F(PosixFileTest, AFullDiskKeepsTheEarlierFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private tmpfs needs root";
    const std::string disk = folder / "disk";
    std::filesystem::create_directory(disk);

    const std::string outcome = InPrivateMounts([&]() -> std::string {
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            return "cannot mount a tmpfs: " + std::string(std::strerror(errno));
        const Bytes earlier = testing::Filled(1024, 0x11);
        WriteBytes(disk + "/pal0-sky.dat", earlier);
        // Fill what is left.
        const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string block(4096, 'x');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        ::close(filler);

        std::string result = SaveOutcome(disk + "/pal0-sky");
        if (ReadBytes(disk + "/pal0-sky.dat") != earlier)
            result += "; the earlier file changed";
        for (const auto &entry : std::filesystem::directory_iterator(disk))
            if (entry.path().filename() != "pal0-sky.dat" && entry.path().filename() != "filler")
                result += "; left behind: " + entry.path().filename().string();
        return result;
    });
    EXPECT_EQ(outcome, "101 Disk full");
}

// A limit set on the process fails the save with its own error and loses
// nothing: a file size limit (ulimit -f) as a full disk, instead of ending
// the program with SIGXFSZ, and no more files to open (ulimit -n) as too
// many open files.
TEST_F(PosixFileTest, ALimitOfTheProcessIsReportedAsItsError)
{
    const Bytes earlier = testing::Filled(1024, 0x11);
    WriteBytes(folder / "pal0-sky.dat", earlier);
    const struct {
        const char *what;
        int resource;
        std::string expected;
    } cases[] = {
        {"a file size limit", RLIMIT_FSIZE, "101 Disk full"},
        {"no more open files", RLIMIT_NOFILE, "4 Too many open files"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string outcome = InChild(
            [&] {
                // No bytes at all; or no descriptor beyond those open now.
                rlim_t lowest = 0;
                if (c.resource == RLIMIT_NOFILE) {
                    lowest = static_cast<rlim_t>(::dup(0));
                    ::close(static_cast<int>(lowest));
                }
                rlimit limit{};
                ::getrlimit(c.resource, &limit);
                limit.rlim_cur = lowest;
                if (::setrlimit(c.resource, &limit) != 0)
                    return std::string("cannot set the limit");
                return SaveOutcome(folder / "pal0-sky");
            },
            false);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(ReadBytes(folder / "pal0-sky.dat"), earlier);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
    }
}

// One code stands for several errors of the system; the error keeps which
// one it was, for a log or a test to tell them apart.
TEST_F(PosixFileTest, TheSystemsOwnErrorIsKept)
{
    WriteBytes(folder / "plain", testing::Filled(1, 0x11));
    const struct {
        std::string chosenName;
        int errnoValue;
    } cases[] = {
        {folder / "no such folder/pal0-sky", ENOENT},
        {folder / "plain/pal0-sky", ENOTDIR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosenName);
        try {
            SaveSkyPalette(c.chosenName);
            ADD_FAILURE() << "saved";
        } catch (const runtime::EInOutError &error) {
            EXPECT_EQ(error.ErrorCode(), runtime::kInvalidFilename);
            EXPECT_EQ(error.SystemError(), std::error_code(c.errnoValue, std::generic_category()));
        }
    }
}

// Where the file system and /proc allow it, the new palette is written to a
// file that has no name until it is complete, so that nothing is left behind
// whatever happens to the program meanwhile; elsewhere a named temporary
// file is used from the start.
struct SaveRoute {
    const char *what;
    std::optional<runtime::InjectedFault> forcing;
};

bool UnnamedFilesIn(const std::filesystem::path &folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

const SaveRoute kUnnamedRoute{"an unnamed file, named once flushed", {}};
const SaveRoute kNamedRoute{"a named file",
                            runtime::InjectedFault{.call = runtime::FileCall::CreateUnnamed, .osError = EOPNOTSUPP}};

// Each route flushes the data, then renames, then flushes the folder, for a
// crash to find the earlier palette or the whole new one under the target's
// name. Every system call of the save can fail; each failure gives its
// code, keeps the earlier file and removes the temporary one.
TEST_F(PosixFileTest, EachRouteFlushesInOrderAndEachOfItsStepsCanFailCleanly)
{
    using runtime::FileCall;
    using runtime::SeamCall;
    const std::vector<testing::SaveStepFailure> everyRoute = {
        {FileCall::Resolve, EIO, "1005 I/O error 1005"},    // is the target a link?
        {FileCall::Open, ENOENT, "3 Invalid filename"},     // the target's folder
        {FileCall::Inspect, EIO, "1005 I/O error 1005"},    // what is the target?
        {FileCall::Access, EACCES, "5 File access denied"}, // the check that we may write the target
        {FileCall::Access, EROFS, "5 File access denied"},
        {FileCall::Create, ENOSPC, "101 Disk full"}, // making or naming the temporary file
        {FileCall::Create, EMFILE, "4 Too many open files"},
        {FileCall::Create, EROFS, "5 File access denied"},
        {FileCall::Keep, EPERM, "5 File access denied"}, // the target's mode
        {FileCall::Write, EDQUOT, "101 Disk full"},
        {FileCall::Write, EIO, "1005 I/O error 1005"},
        {FileCall::Flush, EIO, "1005 I/O error 1005"},
        {FileCall::Close, EIO, "1005 I/O error 1005"},
        {FileCall::Rename, EPERM, "5 File access denied"},
        {FileCall::Rename, ENAMETOOLONG, "3 Invalid filename"},
    };
    constexpr unsigned kUnnamed = O_TMPFILE | O_RDWR | O_CLOEXEC;
    constexpr unsigned kNamed = O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;
    const struct {
        SaveRoute route;
        std::vector<SeamCall> fromTheMaking; // of the temporary file
        std::vector<testing::SaveStepFailure> ownFailures;
    } cases[] = {
        {kUnnamedRoute,
         {{FileCall::CreateUnnamed, kUnnamed},
          {FileCall::Keep},
          {FileCall::Write},
          {FileCall::Flush},
          {FileCall::Create, AT_SYMLINK_FOLLOW},
          {FileCall::Close},
          {FileCall::Rename},
          {FileCall::FlushFolder}},
         {{FileCall::CreateUnnamed, ENOSPC, "101 Disk full"}}},
        {kNamedRoute,
         {{FileCall::CreateUnnamed, kUnnamed}, // refused
          {FileCall::Create, kNamed},
          {FileCall::Keep},
          {FileCall::Write},
          {FileCall::Flush},
          {FileCall::Close},
          {FileCall::Rename},
          {FileCall::FlushFolder}},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.route.what);
        if (!c.route.forcing && !UnnamedFilesIn(folder.Path())) {
            ADD_FAILURE() << "this file system has no unnamed files: set TMPDIR to a folder on ext4, XFS or tmpfs";
            continue;
        }
        std::optional<runtime::ScopedFault> forcing;
        if (c.route.forcing)
            forcing.emplace(*c.route.forcing);

        WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
        std::vector<SeamCall> calls;
        {
            runtime::ScopedCallRecord record;
            ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
            calls = record.calls;
        }
        const auto making = std::ranges::find(calls, FileCall::CreateUnnamed, &SeamCall::call);
        EXPECT_EQ(std::vector<SeamCall>(making, calls.end()), c.fromTheMaking);

        std::vector<testing::SaveStepFailure> failures = everyRoute;
        failures.insert(failures.end(), c.ownFailures.begin(), c.ownFailures.end());
        testing::ExpectEachSaveFailureLosesNothing(folder, failures);
    }
}

// A temporary name that another file has taken is passed over for the
// next, on either route.
TEST_F(PosixFileTest, ATakenTemporaryNameIsPassedOver)
{
    for (const SaveRoute &route : {kUnnamedRoute, kNamedRoute}) {
        SCOPED_TRACE(route.what);
        WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
        std::optional<runtime::ScopedFault> forcing;
        if (route.forcing)
            forcing.emplace(*route.forcing);
        runtime::ScopedFault taken({.call = runtime::FileCall::Create, .osError = EEXIST, .times = 2});
        ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
        EXPECT_EQ(std::memcmp(ReadBytes(folder / "pal0-sky.dat").data(), SkyPalette.data(), PaletteFileSize), 0);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
    }
}

int g_handledSignal = 0;

// Loads and saves, whether they succeed or fail, leave the process as they
// found it: no descriptor open (the window may save many times in one
// run), and the program's own handlers of interruptions in place.
TEST_F(PosixFileTest, LoadsAndSavesLeaveTheProcessAsItWas)
{
    const int interruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction own {
    }, earlier[std::size(interruptions)];
    own.sa_handler = [](int signal) { g_handledSignal = signal; };
    for (std::size_t i = 0; i < std::size(interruptions); ++i)
        ASSERT_EQ(::sigaction(interruptions[i], &own, &earlier[i]), 0);
    WriteBytes(folder / "pal0-in.dat", NumberedPaletteBytes());
    WriteBytes(folder / "pal0-short.dat", testing::Filled(1000, 0x11));
    const long open = OpenDescriptors();
    for (const SaveRoute &route : {kUnnamedRoute, kNamedRoute}) {
        SCOPED_TRACE(route.what);
        std::optional<runtime::ScopedFault> forcing;
        if (route.forcing)
            forcing.emplace(*route.forcing);
        EXPECT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
        for (const runtime::FileCall call : {runtime::FileCall::Write, runtime::FileCall::Rename}) {
            runtime::ScopedFault refused({.call = call, .osError = EIO});
            EXPECT_EQ(SaveOutcome(folder / "pal0-sky"), "1005 I/O error 1005");
        }
    }
    EXPECT_EQ(LoadPalette(folder / "pal0-in.dat"), PaletteLoadResult::Loaded);
    EXPECT_EQ(LoadPalette(folder / "pal0-short.dat"), PaletteLoadResult::InvalidSize);
    EXPECT_EQ(OpenDescriptors(), open);
    for (std::size_t i = 0; i < std::size(interruptions); ++i) {
        struct sigaction now {};
        ::sigaction(interruptions[i], &earlier[i], &now);
        EXPECT_EQ(now.sa_handler, own.sa_handler) << "signal " << interruptions[i];
    }
}

// The new name is flushed once the file is in place, so a failure there
// is not one of the save: it would say that the earlier file is still there.
TEST_F(PosixFileTest, AFolderThatCannotBeFlushedStillGetsTheNewFile)
{
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    runtime::ScopedFault refused({.call = runtime::FileCall::FlushFolder, .osError = EINVAL});
    EXPECT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
    EXPECT_EQ(std::memcmp(ReadBytes(folder / "pal0-sky.dat").data(), SkyPalette.data(), PaletteFileSize), 0);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
}

// ---- Saving: what the replacement keeps --------------------------------------

// It is hidden while it is written, as file managers show it.
TEST_F(PosixFileTest, WhereUnnamedFilesAreRefusedANamedOneIsUsed)
{
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    for (int refusal : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE(refusal);
        runtime::ScopedFault noTmpfile({.call = runtime::FileCall::CreateUnnamed, .osError = refusal});
        std::set<std::string> whileWritten;
        runtime::ScopedFault look({.call = runtime::FileCall::Write, .before = [&] { whileWritten = folder.Names(); }});
        ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
        whileWritten.erase("pal0-sky.dat");
        ASSERT_EQ(whileWritten.size(), 1u);
        EXPECT_EQ(whileWritten.begin()->front(), '.') << *whileWritten.begin();
        EXPECT_EQ(std::memcmp(ReadBytes(folder / "pal0-sky.dat").data(), SkyPalette.data(), PaletteFileSize), 0);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
    }
}

TEST_F(PosixFileTest, ALinkStaysALinkAndItsFileGetsTheNewPalette)
{
    std::filesystem::create_directory(folder.Path() / "real");
    WriteBytes(folder.Path() / "real/pal0-sky.dat", testing::Filled(1024, 0x11));
    std::filesystem::create_symlink("real/pal0-sky.dat", folder.Path() / "pal0-link.dat");
    std::filesystem::create_symlink(folder.Path() / "real/pal0-new.dat", folder.Path() / "pal0-dangling.dat");
    std::filesystem::create_symlink("pal0-link.dat", folder.Path() / "pal0-chain.dat");

    ASSERT_EQ(SaveOutcome(folder / "pal0-link"), "ok");
    ASSERT_EQ(SaveOutcome(folder / "pal0-dangling"), "ok");
    ASSERT_EQ(SaveOutcome(folder / "pal0-chain"), "ok");

    for (const char *link : {"pal0-link.dat", "pal0-dangling.dat", "pal0-chain.dat"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() / link));
        EXPECT_EQ(std::memcmp(ReadBytes(folder.Path() / link).data(), SkyPalette.data(), PaletteFileSize), 0);
    }
    EXPECT_EQ(testing::NamesIn(folder.Path() / "real"), (std::set<std::string>{"pal0-new.dat", "pal0-sky.dat"}));
}

// A link that another program renames into the target's place after the
// save followed the target's links is followed as well: the save checks
// and keeps the mode of the file that gets the new palette, and the link
// stays a link.
TEST_F(PosixFileTest, ALinkRenamedIntoPlaceDuringTheSaveIsFollowed)
{
    const std::string target = folder / "pal0-sky.dat";
    const std::string reached = folder / "pal0-reached.dat";
    WriteBytes(target, testing::Filled(1024, 0x11));
    WriteBytes(reached, testing::Filled(1024, 0x22));
    ASSERT_EQ(::chmod(reached.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("pal0-reached.dat", (folder / "link").c_str()), 0);
    const long open = OpenDescriptors();
    {
        runtime::ScopedFault swap({.call = runtime::FileCall::Inspect,
                                   .before = [&] { ::rename((folder / "link").c_str(), target.c_str()); },
                                   .times = 1});
        ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
    }
    EXPECT_EQ(OpenDescriptors(), open) << "the folder first opened is closed";
    EXPECT_TRUE(std::filesystem::is_symlink(target));
    EXPECT_EQ(std::memcmp(ReadBytes(reached).data(), SkyPalette.data(), PaletteFileSize), 0);
    struct stat st {};
    ASSERT_EQ(::stat(reached.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"pal0-reached.dat", "pal0-sky.dat"}));
}

// The longest names that the system takes are saved, however long the
// temporary name beside them would be; one byte more is refused as an
// invalid name, and nothing is made.
TEST_F(PosixFileTest, NamesAsLongAsTheSystemAllowsAreSaved)
{
    // A folder path so deep that the whole target path takes PATH_MAX - 1.
    std::string deep = folder.Path().string();
    while (deep.size() < 3700)
        deep += '/' + std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::string deepest = deep + '/' + std::string(4095 - deep.size() - 1 - 4, 'p');
    const struct {
        const char *what;
        std::string chosenName;
        std::string outcome;
    } cases[] = {
        {"a name of 255 bytes", folder / std::string(251, 'n'), "ok"},
        {"a path of 4095 bytes", deepest, "ok"},
        {"a name of 256 bytes", folder / std::string(252, 'n'), "3 Invalid filename"},
        {"a path of 4096 bytes", deepest + 'p', "3 Invalid filename"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SaveOutcome(c.chosenName), c.outcome);
        EXPECT_EQ(LoadPalette(c.chosenName + ".dat"),
                  c.outcome == "ok" ? PaletteLoadResult::Loaded : PaletteLoadResult::CannotOpen);
        for (const std::string &name : testing::NamesIn(std::filesystem::path(c.chosenName).parent_path()))
            EXPECT_NE(name.front(), '.') << "left behind: " << name;
    }
}

// Without /proc (a chroot, a small container) the unnamed temporary file
// cannot be given a name, and a named one is used instead.
TEST_F(PosixFileTest, SavesWorkWithoutProc)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private mount namespace needs root";
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    const std::string outcome = InPrivateMounts([&] {
        if (::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0)
            return "cannot hide /proc: " + std::string(std::strerror(errno));
        return SaveOutcome(folder / "pal0-sky");
    });
    EXPECT_EQ(outcome, "ok");
    EXPECT_EQ(std::memcmp(ReadBytes(folder / "pal0-sky.dat").data(), SkyPalette.data(), PaletteFileSize), 0);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
}

// A save neither opens the file that it replaces nor disturbs another
// program's read lease on it, which would keep us waiting for 45 seconds.
TEST_F(PosixFileTest, ASaveLeavesOtherReadersLeasesAlone)
{
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    static int leaseBroken[2];
    static int leasedFd = -1;
    ASSERT_EQ(::pipe(leaseBroken), 0);
    OtherProcess reader(
        [&] {
            // As a good lease holder does: let go at once when asked to.
            std::signal(SIGIO, [](int) {
                ::fcntl(leasedFd, F_SETLEASE, F_UNLCK);
                (void)!::write(leaseBroken[1], "broken", 6);
            });
            leasedFd = ::open((folder / "pal0-sky.dat").c_str(), O_RDONLY);
            return std::string(::fcntl(leasedFd, F_SETLEASE, F_RDLCK) == 0 ? "leased" : "no lease");
        },
        {leaseBroken[1]});
    ASSERT_EQ(reader.Said(std::chrono::seconds(5)), "leased");

    EXPECT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
    pollfd broken{.fd = leaseBroken[0], .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&broken, 1, 100), 0) << "the reader's lease was broken";
    reader.Release();
    ::close(leaseBroken[0]);
    ::close(leaseBroken[1]);
}

TEST_F(PosixFileTest, TheReplacementKeepsTheModeAndANewFileFollowsTheUmask)
{
    WriteBytes(folder / "pal0-old.dat", testing::Filled(1024, 0x11));
    ASSERT_EQ(::chmod((folder / "pal0-old.dat").c_str(), 0604), 0);
    const mode_t previous = ::umask(027);

    ASSERT_EQ(SaveOutcome(folder / "pal0-old"), "ok");
    ASSERT_EQ(SaveOutcome(folder / "pal0-new"), "ok");
    ::umask(previous);

    struct stat st {};
    ASSERT_EQ(::stat((folder / "pal0-old.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    ASSERT_EQ(::stat((folder / "pal0-new.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// As root, replacing another user's file keeps its owner, and with it its
// setuid and setgid bits, which a change of owner would clear; so does
// replacing one of root's own that belongs to another group.
TEST_F(PosixFileTest, AsRootTheReplacementKeepsOwnerAndSetIdBits)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const std::string path = folder / "pal0-setid.dat";
    const struct {
        uid_t owner;
        gid_t group;
    } cases[] = {{kNobody, kNobody}, {0, kNobody}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "owner " << c.owner << ", group " << c.group);
        WriteBytes(path, testing::Filled(1024, 0x11));
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), 06754), 0);

        ASSERT_EQ(SaveOutcome(folder / "pal0-setid"), "ok");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, 06754u);
    }
}

// A save by another member of the file's group keeps that group, so that
// the group may write the file still; the owner is then the one who saved.
// A group that the saver is not in cannot be given, and the file is theirs.
TEST_F(PosixFileTest, AMemberOfTheFilesGroupKeepsItsGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "becoming users of a shared group needs root";
    constexpr uid_t kQa = 64001, kQb = 64002;
    constexpr gid_t kShared = 64010, kOther = 64011;
    const std::string shared = folder / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, kShared), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
    const std::string path = shared + "/pal0-sky.dat";
    // body's text, run as user with groups, the first of them the primary.
    const auto as = [](uid_t user, std::vector<gid_t> groups, const std::function<std::string()> &body) {
        return InChild(
            [&] {
                if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups[0]) != 0 || ::setuid(user) != 0)
                    return std::string("cannot become ") + std::to_string(user);
                return body();
            },
            false);
    };
    const struct {
        gid_t group;
        mode_t mode;
        gid_t kept;
    } cases[] = {{kShared, 0664, kShared}, {kOther, 0666, kQb}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.group);
        WriteBytes(path, testing::Filled(1024, 0x11));
        ASSERT_EQ(::chown(path.c_str(), kQa, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);

        EXPECT_EQ(as(kQb, {kQb, kShared}, [&] { return SaveOutcome(shared + "/pal0-sky"); }), "ok");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kQb);
        EXPECT_EQ(st.st_gid, c.kept);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(as(kQa, {kQa, kShared},
                     [&] {
                         const int fd = ::open(path.c_str(), O_WRONLY);
                         ::close(fd);
                         return std::string(fd >= 0 ? "may write" : "may not write");
                     }),
                  "may write");
    }
}

std::atomic<int> g_interruptionsHandled{0};
std::string g_savedByTheHandler; // where a program's handler saves

// An interruption sent to the process while the temporary file has a name
// waits until the file is in place, whichever thread the system gives it to
// (a toolkit starts threads of its own); then the program ends as asked, or
// its own handler runs, and may save. One that comes before the file has a
// name ends the program at once, and leaves nothing behind, as even SIGKILL
// does.
TEST_F(PosixFileTest, AnInterruptedSaveLeavesNoTemporaryFile)
{
    using runtime::FileCall;
    const std::string target = folder / "pal0-sky";
    const Bytes earlier = testing::Filled(1024, 0x11);
    const Bytes sky(reinterpret_cast<const std::byte *>(SkyPalette.data()),
                    reinterpret_cast<const std::byte *>(SkyPalette.data()) + PaletteFileSize);
    const struct {
        const char *what;
        int signal;
        FileCall at;
        SaveRoute route;
        void (*ownHandler)(int);
        const Bytes &expected;
    } cases[] = {
        {"SIGTERM as the file is renamed", SIGTERM, FileCall::Rename, kUnnamedRoute, nullptr, sky},
        {"SIGINT while a named file is written", SIGINT, FileCall::Write, kNamedRoute, nullptr, sky},
        {"SIGQUIT as the file is renamed", SIGQUIT, FileCall::Rename, kUnnamedRoute, nullptr, sky},
        {"SIGHUP to a program with its own handler", SIGHUP, FileCall::Rename, kNamedRoute,
         [](int) { ++g_interruptionsHandled; }, sky},
        {"SIGTERM to a program whose handler saves", SIGTERM, FileCall::Rename, kUnnamedRoute,
         [](int) {
             if (SaveOutcome(g_savedByTheHandler) == "ok")
                 ++g_interruptionsHandled;
         },
         sky},
        {"SIGTERM before the unnamed file has a name", SIGTERM, FileCall::Flush, kUnnamedRoute, nullptr, earlier},
        {"SIGKILL while the unnamed file is flushed", SIGKILL, FileCall::Flush, kUnnamedRoute, nullptr, earlier},
    };
    g_savedByTheHandler = folder / "pal0-sky";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(target + ".dat", earlier);
        const int status = ChildStatus([&] {
            // As a toolkit's threads do, this one takes any signal that the
            // saving thread would not.
            std::thread([] {
                for (;;)
                    ::pause();
            }).detach();
            ::alarm(10); // a save that waits for itself
            if (c.ownHandler)
                std::signal(c.signal, c.ownHandler);
            int handledTooSoon = 0;
            std::optional<runtime::ScopedFault> forcing;
            if (c.route.forcing)
                forcing.emplace(*c.route.forcing);
            runtime::ScopedFault interrupt({.call = c.at,
                                            .before =
                                                [&] {
                                                    ::kill(::getpid(), c.signal);
                                                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                                    handledTooSoon = g_interruptionsHandled;
                                                },
                                            .times = 1});
            if (SaveOutcome(target) != "ok")
                ::_exit(2);
            if (!c.ownHandler)
                ::_exit(3); // the interruption was lost
            for (int wait = 0; wait < 100 && g_interruptionsHandled == 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            struct sigaction now {};
            ::sigaction(c.signal, nullptr, &now);
            if (handledTooSoon != 0 || g_interruptionsHandled != 1)
                ::_exit(4); // handled before the file was in place, or not once
            if (now.sa_handler == SIG_DFL)
                ::_exit(5); // the program's own handler was not put back
        });
        if (c.ownHandler)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
        EXPECT_EQ(ReadBytes(target + ".dat"), c.expected);
    }
}

// Two saves at once, on two threads: interruptions wait until the last of
// them has its file in place.
TEST_F(PosixFileTest, AnInterruptionWaitsForTheLastOfTwoSaves)
{
    const int status = ChildStatus([&] {
        ::alarm(10); // a save that waits for ever
        const runtime::ScopedFault named(*kNamedRoute.forcing);
        std::atomic<int> writes{0};
        std::atomic<bool> otherSaved{false};
        // The first save, once its file has a name, waits for the other to
        // end, and is then interrupted.
        const runtime::ScopedFault meet({.call = runtime::FileCall::Write, .before = [&] {
                                             if (writes++ != 0)
                                                 return;
                                             while (!otherSaved)
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                             ::kill(::getpid(), SIGTERM);
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                         }});
        std::thread first([&] {
            if (SaveOutcome(folder / "pal0-first") != "ok")
                ::_exit(2);
        });
        while (writes == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (SaveOutcome(folder / "pal0-second") != "ok")
            ::_exit(3);
        otherSaved = true;
        first.join();
        ::_exit(4); // the interruption was lost
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"pal0-first.dat", "pal0-second.dat"}));
    EXPECT_EQ(std::memcmp(ReadBytes(folder / "pal0-first.dat").data(), SkyPalette.data(), PaletteFileSize), 0);
}

} // namespace
} // namespace quillfen
