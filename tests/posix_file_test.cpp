// What only a POSIX system can show: other processes, permissions that root
// would ignore, a disk that really fills up, links and file modes.

#include "test_support.h"

#include "core/palette.h"
#include "runtime/fault_injection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

TEST_F(PosixFileTest, SpecialFilesAreRefusedAtOnce)
{
    const std::string fifo = folder / "pal0-fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string &path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LoadPalette(path), PaletteLoadResult::CannotOpen);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST_F(PosixFileTest, AnotherProcessThatWritesTheFileBlocksTheLoad)
{
    const std::string path = folder / "pal0-held.dat";
    WriteBytes(path, NumberedPaletteBytes());
    const struct {
        int flags;
        PaletteLoadResult expected;
    } cases[] = {
        {O_WRONLY | O_APPEND, PaletteLoadResult::CannotOpen},
        {O_RDWR, PaletteLoadResult::CannotOpen},
        {O_RDONLY, PaletteLoadResult::Loaded},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        // The child holds the file open until we close its end of the pipe.
        int release[2], ready[2];
        ASSERT_EQ(::pipe(release), 0);
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::close(release[1]);
            const int fd = ::open(path.c_str(), c.flags);
            char byte = fd >= 0 ? '1' : '0';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        char opened = 0;
        ASSERT_EQ(::read(ready[0], &opened, 1), 1);
        ASSERT_EQ(opened, '1');

        EXPECT_EQ(LoadPalette(path), c.expected);

        for (int fd : {release[0], release[1], ready[0], ready[1]})
            ::close(fd);
        ::waitpid(holder, nullptr, 0);
    }
    EXPECT_EQ(LoadPalette(path), PaletteLoadResult::Loaded) << "once the writer is gone";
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

    const struct {
        const char *what;
        std::string chosenName;
        std::string expected;
    } cases[] = {
        {"new file in a folder we may not write", locked + "/pal0-new", "5 File access denied"},
        {"existing file in a folder we may not write", locked + "/pal0-sky", "5 File access denied"},
        {"read-only file in our own folder", mine + "/pal0-ro", "5 File access denied"},
        {"a new file where we may write", mine + "/pal0-ok", "ok"},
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
}

TEST_F(PosixFileTest, AFullDiskKeepsTheEarlierFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private tmpfs needs root";
    const std::string disk = folder / "disk";
    std::filesystem::create_directory(disk);

    const std::string outcome = InChild(
        [&]() -> std::string {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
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
        },
        false);
    EXPECT_EQ(outcome, "101 Disk full");
}

// Every system call of the save can fail; each failure gives its code, keeps
// the earlier file and removes the temporary one.
TEST_F(PosixFileTest, EachStepOfTheSaveCanFailCleanly)
{
    using runtime::FileCall;
    const testing::SaveStepFailure failures[] = {
        {FileCall::Open, EACCES, "5 File access denied"},  // the check that we may write the target
        {FileCall::CreateUnnamed, ENOSPC, "101 Disk full"},
        {FileCall::Create, ENOSPC, "101 Disk full"}, // naming the unnamed file
        {FileCall::Create, EMFILE, "4 Too many open files"},
        {FileCall::Create, EROFS, "5 File access denied"},
        {FileCall::Write, EDQUOT, "101 Disk full"},
        {FileCall::Write, EIO, "1005 I/O error 1005"},
        {FileCall::Flush, EIO, "1005 I/O error 1005"},
        {FileCall::Close, EIO, "1005 I/O error 1005"},
        {FileCall::Rename, EPERM, "5 File access denied"},
        {FileCall::Rename, ENAMETOOLONG, "3 Invalid filename"},
    };
    testing::ExpectEachSaveFailureLosesNothing(folder, failures);
}

// ---- Saving: what the replacement keeps --------------------------------------

TEST_F(PosixFileTest, WhereUnnamedFilesAreRefusedANamedOneIsUsed)
{
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    for (int refusal : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE(refusal);
        runtime::ScopedFault noTmpfile({.call = runtime::FileCall::CreateUnnamed, .osError = refusal});
        ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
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

    ASSERT_EQ(SaveOutcome(folder / "pal0-link"), "ok");
    ASSERT_EQ(SaveOutcome(folder / "pal0-dangling"), "ok");

    for (const char *link : {"pal0-link.dat", "pal0-dangling.dat"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() / link));
        EXPECT_EQ(std::memcmp(ReadBytes(folder.Path() / link).data(), SkyPalette.data(), PaletteFileSize), 0);
    }
    EXPECT_EQ(testing::NamesIn(folder.Path() / "real"), (std::set<std::string>{"pal0-new.dat", "pal0-sky.dat"}));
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

} // namespace
} // namespace quillfen
