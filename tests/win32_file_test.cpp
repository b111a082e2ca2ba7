// What only Windows can show: share modes, the read-only attribute and its
// own error codes.

#include "test_support.h"

#include "core/palette.h"
#include "runtime/fault_injection.h"

#include <gtest/gtest.h>

#include <cstring>

#include <windows.h>

namespace quillfen {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::SaveOutcome;
using testing::TempFolder;
using testing::WriteBytes;

class Win32FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memcpy(SourcePalette.data(), testing::NumberedPaletteBytes().data(), PaletteFileSize);
        BuildSkyPalette();
    }

    TempFolder folder;
};

TEST_F(Win32FileTest, WhoElseHasTheFileOpenDecidesTheLoad)
{
    const std::string path = folder / "pal0-held.dat";
    WriteBytes(path, testing::NumberedPaletteBytes());
    const struct {
        const char *what;
        DWORD access, share;
        PaletteLoadResult expected;
    } cases[] = {
        {"a writer that shares everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         PaletteLoadResult::CannotOpen},
        {"a reader that lets others read", GENERIC_READ, FILE_SHARE_READ, PaletteLoadResult::Loaded},
        {"a reader that shares nothing", GENERIC_READ, 0, PaletteLoadResult::CannotOpen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const HANDLE holder =
            ::CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(LoadPalette(path), c.expected);
        ::CloseHandle(holder);
    }
    EXPECT_EQ(LoadPalette("NUL"), PaletteLoadResult::CannotOpen) << "a device is not a palette";
}

TEST_F(Win32FileTest, AReadOnlyFileIsNotReplaced)
{
    const Bytes earlier = testing::Filled(1024, 0x11);
    const std::string target = folder / "pal0-ro.dat";
    WriteBytes(target, earlier);
    ASSERT_TRUE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(SaveOutcome(folder / "pal0-ro"), "5 File access denied");
    EXPECT_EQ(ReadBytes(target), earlier);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-ro.dat"});
    ::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Every call of the save can fail; each failure gives its code, keeps the
// earlier file and removes the temporary one.
TEST_F(Win32FileTest, EachStepOfTheSaveCanFailCleanly)
{
    using runtime::FileCall;
    const testing::SaveStepFailure failures[] = {
        {FileCall::Access, ERROR_SHARING_VIOLATION, "32 I/O error 32"}, // the check that we may write the target
        {FileCall::Create, ERROR_DISK_FULL, "101 Disk full"},
        {FileCall::Create, ERROR_TOO_MANY_OPEN_FILES, "4 Too many open files"},
        {FileCall::Write, ERROR_HANDLE_DISK_FULL, "101 Disk full"},
        {FileCall::Write, ERROR_DISK_FULL, "101 Disk full"},
        {FileCall::Flush, ERROR_WRITE_FAULT, "29 I/O error 29"},
        {FileCall::Close, ERROR_INVALID_HANDLE, "6 I/O error 6"},
        {FileCall::Rename, ERROR_ACCESS_DENIED, "5 File access denied"},
    };
    testing::ExpectEachSaveFailureLosesNothing(folder, failures);
}

} // namespace
} // namespace quillfen
