// What only Windows can show: share modes, attributes, devices, long and
// non-ASCII names, links, other programs that hold a file for a moment, and
// quillfen-cli.exe killed or run several at once.

#include "process_win32.h"
#include "test_support.h"

#include "core/palette.h"
#include "runtime/arguments.h"
#include "runtime/fault_injection.h"
#include "runtime/file.h"
#include "runtime/file_win32.h"
#include "runtime/inout_error.h"
#include "runtime/wide_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <system_error>

#include <windows.h>

namespace quillfen {
namespace {

using testing::Bytes;
using testing::PathFromUtf8;
using testing::SaveOutcome;
using testing::TempFolder;
using testing::WriteBytes;

using quillfen::runtime::Utf16;

Bytes ReadBytes(const std::string &path)
{
    return testing::ReadBytes(PathFromUtf8(path));
}

// What a save writes: the sources of these tests are numbered palettes.
Bytes SkyBytes()
{
    return testing::SkyBytesOf(testing::NumberedPaletteBytes());
}

DWORD AttributesOf(const std::string &path)
{
    return ::GetFileAttributesW(Utf16(path).c_str());
}

// The temporary files that saves left in a folder.
std::vector<std::string> LeftBehindIn(const std::string &folder)
{
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(PathFromUtf8(folder)))
        if (entry.path().filename().wstring().starts_with(L".quillfen-"))
            left.push_back(entry.path().filename().string());
    return left;
}

// ---- Other processes ---------------------------------------------------------

using testing::ChildProcess;

// The helper program, running one of its parts, waited for until it has
// the file or folder in hand.
std::unique_ptr<ChildProcess> StartHelper(std::vector<std::string> arguments, bool captureOutput = false)
{
    static int events = 0;
    const std::string event =
        "quillfen-helper-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++events);
    const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, Utf16(event).c_str());
    arguments.push_back(event);
    auto helper = std::make_unique<ChildProcess>(QUILLFEN_FILE_HELPER, arguments, captureOutput);
    const DWORD waited = ::WaitForSingleObject(ready, 10000);
    ::CloseHandle(ready);
    if (waited != WAIT_OBJECT_0)
        throw std::runtime_error("the helper did not start its work");
    return helper;
}

std::unique_ptr<ChildProcess> Hold(const std::string &path, const char *sharing, int milliseconds)
{
    return StartHelper({"hold", path, sharing, std::to_string(milliseconds)});
}

// Holds that another program lets go of well within the save's retries,
// and one that outlasts them.
constexpr int kBriefHoldMs = runtime::kHoldRetryBudgetMs / 4;
constexpr int kLastingHoldMs = 2 * runtime::kHoldRetryBudgetMs;

// A symbolic link made as the system does it. Under Wine, whose
// CreateSymbolicLinkW makes nothing, that is a Linux link, made by ln(1):
// Wine starts Linux programs too, and tells the Linux path of a file.
bool MakeLink(const std::string &link, const std::string &target)
{
    using UnixNameFunction = char *CDECL(const wchar_t *);
    auto *const unixName = reinterpret_cast<UnixNameFunction *>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return ::CreateSymbolicLinkW(Utf16(link).c_str(), Utf16(target).c_str(),
                                     SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const auto unix = [&](const std::string &path) {
        char *name = unixName(Utf16(path).c_str());
        const std::string unixPath = name ? name : "";
        ::HeapFree(::GetProcessHeap(), 0, name);
        return unixPath;
    };
    // Wine does not wait for a Linux program's end: wait for the link.
    ChildProcess ln("/bin/ln", {"-s", unix(target), unix(link)});
    for (int wait = 0; wait < 500; ++wait, ::Sleep(10))
        if (::GetFileAttributesW(Utf16(link).c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
    return false;
}

// ---- The tests -----------------------------------------------------------------

class Win32FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memcpy(SourcePalette.data(), testing::NumberedPaletteBytes().data(), PaletteFileSize);
        BuildSkyPalette();
    }

    TempFolder folder;
};

// Another program's open decides the load at once: loads are not tried
// again, however long the hold lasts.
TEST_F(Win32FileTest, WhoElseHasTheFileOpenDecidesTheLoad)
{
    const std::string path = folder / "pal0-held.dat";
    WriteBytes(path, testing::NumberedPaletteBytes());
    const struct {
        const char *what;
        const char *access; // the helper's part: "hold" reads, "write" writes
        const char *sharing;
        PaletteLoadResult expected;
    } cases[] = {
        {"a writer that shares everything", "write", "rwd", PaletteLoadResult::CannotOpen},
        {"a reader that lets others read", "hold", "r", PaletteLoadResult::Loaded},
        {"a reader that shares nothing", "hold", "none", PaletteLoadResult::CannotOpen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<ChildProcess> holder =
            StartHelper({c.access, path, c.sharing, std::to_string(kLastingHoldMs)});
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(LoadPalette(path), c.expected);
        EXPECT_LT(::GetTickCount64() - start, ULONGLONG{runtime::kHoldRetryBudgetMs / 4}) << "waited as for a hold";
        holder->Kill();
    }
    EXPECT_EQ(LoadPalette(path), PaletteLoadResult::Loaded) << "once the others are gone";
    EXPECT_EQ(LoadPalette("NUL"), PaletteLoadResult::CannotOpen) << "a device is not a palette";
    // Nor is a file whose path or kind the system cannot tell, or that it
    // fails to open.
    for (const runtime::FileCall call :
         {runtime::FileCall::Resolve, runtime::FileCall::Open, runtime::FileCall::Inspect}) {
        runtime::ScopedFault failed({.call = call, .osError = ERROR_INVALID_FUNCTION});
        EXPECT_EQ(LoadPalette(path), PaletteLoadResult::CannotOpen) << static_cast<int>(call);
    }
    // A size that the system cannot tell is not a palette's, and loads
    // nothing. (On POSIX the size comes with the file's kind, at the open.)
    SourcePalette = {};
    {
        runtime::ScopedFault sizeUnknown({.call = runtime::FileCall::Size, .osError = ERROR_INVALID_FUNCTION});
        EXPECT_EQ(LoadPalette(path), PaletteLoadResult::InvalidSize);
    }
    EXPECT_SAME_PALETTE(SourcePalette, Palette{});
}

// A read-only file, also through a link, and a folder are refused at once,
// not tried again as if another program held them for a moment.
TEST_F(Win32FileTest, AReadOnlyFileOrAFolderIsRefusedAtOnce)
{
    const Bytes earlier = testing::Filled(1024, 0x11);
    const std::string target = folder / "pal0-ro.dat";
    WriteBytes(target, earlier);
    ASSERT_TRUE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    std::filesystem::create_directory(folder.Path() / "pal0-folder.dat");
    // A link as Windows shows one (a reparse point), whose open for writing
    // Windows refuses.
    const std::vector<runtime::InjectedFault> throughALink = {
        {.call = runtime::FileCall::Inspect,
         .reported = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT,
         .times = 1},
        {.call = runtime::FileCall::Access, .osError = ERROR_ACCESS_DENIED},
    };
    const struct {
        const char *what;
        std::string chosen;
        std::vector<runtime::InjectedFault> faults;
    } cases[] = {
        {"a read-only file", folder / "pal0-ro", {}},
        {"a read-only file through a link", folder / "pal0-ro", throughALink},
        // As an administrator under Wine may: the open itself succeeds.
        {"a read-only file through a link that opens for writing", folder / "pal0-ro", {throughALink.front()}},
        {"a folder", folder / "pal0-folder", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<runtime::ScopedFault>> faults;
        for (const runtime::InjectedFault &fault : c.faults)
            faults.push_back(std::make_unique<runtime::ScopedFault>(fault));
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(SaveOutcome(c.chosen), "5 File access denied");
        EXPECT_LT(::GetTickCount64() - start, ULONGLONG{runtime::kHoldRetryBudgetMs / 4}) << "waited as for a hold";
    }
    EXPECT_SAME_PALETTE(ReadBytes(target), earlier);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"pal0-folder.dat", "pal0-ro.dat"}));
    ::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Every call of the save can fail; each failure gives its code, keeps the
// earlier file and removes the temporary one. A hold that lasts fails with
// its own error once the retries are over.
TEST_F(Win32FileTest, EachStepOfTheSaveCanFailCleanly)
{
    using runtime::FileCall;
    const testing::SaveStepFailure failures[] = {
        {FileCall::Resolve, ERROR_FILENAME_EXCED_RANGE, "206 I/O error 206"}, // the target's full path
        {FileCall::Access, ERROR_SHARING_VIOLATION, "32 I/O error 32"},       // the check that we may write the target
        {FileCall::Inspect, ERROR_INVALID_FUNCTION, "1 I/O error 1"},         // what the target is, and its attributes
        {FileCall::Create, ERROR_DISK_FULL, "101 Disk full"},
        {FileCall::Create, ERROR_TOO_MANY_OPEN_FILES, "4 Too many open files"},
        {FileCall::Write, ERROR_HANDLE_DISK_FULL, "101 Disk full"},
        {FileCall::Write, ERROR_DISK_FULL, "101 Disk full"},
        {FileCall::Keep, ERROR_ACCESS_DENIED, "5 File access denied"}, // the attributes and creation time kept
        {FileCall::Flush, ERROR_WRITE_FAULT, "29 I/O error 29"},
        {FileCall::Close, ERROR_INVALID_HANDLE, "6 I/O error 6"},
        {FileCall::Rename, ERROR_ACCESS_DENIED, "5 File access denied"},
    };
    testing::ExpectEachSaveFailureLosesNothing(folder, failures);
}

// Each of these went wrong before the file layer used the wide calls on
// \\?\ paths, followed links, kept attributes, refused devices and waited
// out brief holds.
TEST_F(Win32FileTest, SavesThatOtherProgramsNamesAndLinksMustNotSpoil)
{
    const Bytes earlier = testing::Filled(1024, 0x11);
    const std::string base = folder / "";
    // A name that takes the target's whole path to 259 characters, and a
    // path far beyond that, made of names that Linux takes too (Wine).
    const std::string nearLimit = std::string(259 - base.size() - 4, 'n');
    const std::string deep = std::string(120, 'a') + "\\" + std::string(120, 'b') + "\\" + std::string(120, 'c');
    const std::string sky = "\xd0\xbd\xd0\xb5\xd0\xb1\xd0\xbe";                        // "небо"
    std::string cyrillic = "\xd0\x9f\xd0\xb0\xd0\xbb\xd0\xb8\xd1\x82\xd1\x80\xd1\x8b"; // "Палитры"
    while (cyrillic.size() < 220)
        cyrillic += "-" + sky;
    const std::string cyrillicName = cyrillic + "\\pal0-" + sky + sky + sky + sky + sky + sky + sky + sky;
    std::filesystem::create_directories(PathFromUtf8(base + deep));
    std::filesystem::create_directories(PathFromUtf8(base + cyrillic));
    // What makes the target a link to a file of the earlier palette.
    const auto linkTo = [&](const std::string &real) {
        return [&, real](const std::string &target) -> std::unique_ptr<ChildProcess> {
            WriteBytes(PathFromUtf8(base + real), earlier);
            ::DeleteFileW(Utf16(target).c_str());
            EXPECT_TRUE(MakeLink(target, base + real));
            return nullptr;
        };
    };

    // What makes the target a link to a file that does not exist: one to a
    // file that is then deleted, since Wine shows no link to nothing.
    const auto linkToNothing = [&](const std::string &nothing) {
        return [&, nothing](const std::string &target) -> std::unique_ptr<ChildProcess> {
            linkTo(nothing)(target);
            EXPECT_TRUE(::DeleteFileW(Utf16(base + nothing).c_str()));
            return nullptr;
        };
    };

    const struct {
        const char *what;
        std::string name; // chosen, in the folder; the target adds ".dat"
        // Makes what is there before the save; what it returns lives until
        // the save has ended.
        std::function<std::unique_ptr<ChildProcess>(const std::string &target)> before;
        std::string outcome;
        std::string replaced; // the file that must then hold the new palette; empty: none
        DWORD attributes = 0; // attributes that it must have
        // The target's attributes as the system is made to report them at
        // its first read, where Wine cannot give them: a link as Windows
        // shows one, a reparse point.
        std::optional<DWORD> reported = std::nullopt;
    } cases[] = {
        {"held briefly by a reader that lets others read", "pal0-held-r",
         [&](const std::string &target) { return Hold(target, "r", kBriefHoldMs); }, "ok", "pal0-held-r.dat"},
        {"held briefly by a reader that shares everything", "pal0-held-rwd",
         [&](const std::string &target) { return Hold(target, "rwd", kBriefHoldMs); }, "ok", "pal0-held-rwd.dat"},
        {"held beyond the retries", "pal0-held-long",
         [&](const std::string &target) { return Hold(target, "r", kLastingHoldMs); }, "32 I/O error 32", ""},
        {"hidden and system", "pal0-hidden",
         [&](const std::string &target) {
             ::SetFileAttributesW(Utf16(target).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
             return nullptr;
         },
         "ok", "pal0-hidden.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"a link, which stays one", "pal0-link", linkTo("pal0-real.dat"), "ok", "pal0-real.dat", 0,
         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
        // As Wine shows a Linux link: the plain file that it reaches.
        {"a link that looks like a plain file, which stays one", "pal0-link-plain", linkTo("pal0-real-plain.dat"), "ok",
         "pal0-real-plain.dat"},
        // A link to nothing is replaced by a file, rather than followed to
        // make the file that it names.
        {"a link to nothing, as Wine shows a Linux link", "pal0-dangling-plain",
         linkToNothing("pal0-nothing-plain.dat"), "ok", "pal0-dangling-plain.dat"},
        {"a path of 259 characters", nearLimit, nullptr, "ok", nearLimit + ".dat"},
        {"a path of 400 characters", deep + "\\pal0-deep", nullptr, "ok", deep + "\\pal0-deep.dat"},
        {"a long Cyrillic path", cyrillicName, nullptr, "ok", cyrillicName + ".dat"},
        {"NUL", "NUL", nullptr, "5 File access denied", ""},
        {"CON", "CON", nullptr, "5 File access denied", ""},
        {"aux", "aux", nullptr, "5 File access denied", ""},
        {"COM1", "COM1", nullptr, "5 File access denied", ""},
        {"LPT1", "LPT1", nullptr, "5 File access denied", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = base + c.name + ".dat";
        const bool device = c.outcome.starts_with("5");
        if (!device)
            WriteBytes(PathFromUtf8(target), earlier);
        std::unique_ptr<ChildProcess> other = c.before ? c.before(target) : nullptr;
        std::optional<runtime::ScopedFault> reported;
        if (c.reported)
            reported.emplace(
                runtime::InjectedFault{.call = runtime::FileCall::Inspect, .reported = *c.reported, .times = 1});
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(SaveOutcome(base + c.name), c.outcome);
        if (device) {
            EXPECT_LT(::GetTickCount64() - start, ULONGLONG{runtime::kHoldRetryBudgetMs / 4}) << "waited as for a hold";
        }
        reported.reset();
        if (other)
            other->Wait();

        const std::string folderOfTarget = target.substr(0, target.find_last_of('\\'));
        EXPECT_EQ(LeftBehindIn(folderOfTarget), std::vector<std::string>{});
        if (device) {
            for (const auto &entry : std::filesystem::directory_iterator(folder.Path()))
                EXPECT_NE(entry.path().filename().wstring(), Utf16(c.name + ".dat")) << "made in the folder";
            continue;
        }
        if (c.replaced.empty()) {
            EXPECT_SAME_PALETTE(ReadBytes(target), earlier);
            continue;
        }
        EXPECT_SAME_PALETTE(ReadBytes(base + c.replaced), SkyBytes());
        EXPECT_EQ(LoadPalette(target), PaletteLoadResult::Loaded);
        const DWORD attributes = AttributesOf(base + c.replaced);
        EXPECT_EQ(attributes & c.attributes, c.attributes);
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_TEMPORARY);
    }
    EXPECT_SAME_PALETTE(ReadBytes(base + "pal0-link.dat"), SkyBytes()) << "read through the link";
    EXPECT_SAME_PALETTE(ReadBytes(base + "pal0-link-plain.dat"), SkyBytes()) << "read through the link";

    // A link to nothing as Windows shows one: the look at the target sees a
    // link, and the open through it finds nothing. Wine shows no link to
    // nothing, so the file that the link reaches goes just before the open.
    const std::string dangling = base + "pal0-dangling.dat";
    linkTo("pal0-nothing.dat")(dangling);
    {
        const runtime::ScopedFault aLink({.call = runtime::FileCall::Inspect,
                                          .reported = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT,
                                          .times = 1});
        const runtime::ScopedFault itsFileGoes(
            {.call = runtime::FileCall::Access,
             .before = [&] { EXPECT_TRUE(::DeleteFileW(Utf16(base + "pal0-nothing.dat").c_str())); },
             .times = 1});
        EXPECT_EQ(SaveOutcome(base + "pal0-dangling"), "ok");
    }
    EXPECT_SAME_PALETTE(ReadBytes(dangling), SkyBytes());
    EXPECT_EQ(LeftBehindIn(testing::Utf8Of(folder.Path())), std::vector<std::string>{});
    for (const char *nothing : {"pal0-nothing.dat", "pal0-nothing-plain.dat"})
        EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(base + nothing))) << nothing << ": a link to it was followed";
}

TEST_F(Win32FileTest, ANewFileIsAPlainOne)
{
    ASSERT_EQ(SaveOutcome(folder / "pal0-new"), "ok");
    const DWORD attributes = AttributesOf(folder / "pal0-new.dat");
    EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY))
        << std::hex << attributes;
}

// The temporary file is a dot-file beside its target, and a name that
// another file has taken is passed over for the next.
TEST_F(Win32FileTest, TheTemporaryFileIsADotFileBesideItsTarget)
{
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    std::vector<std::string> whileWritten;
    {
        runtime::ScopedFault taken({.call = runtime::FileCall::Create, .osError = ERROR_FILE_EXISTS, .times = 2});
        runtime::ScopedFault look(
            {.call = runtime::FileCall::Write, .before = [&] { whileWritten = LeftBehindIn(folder / ""); }});
        ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
    }
    EXPECT_EQ(whileWritten.size(), 1u);
    EXPECT_SAME_PALETTE(ReadBytes(folder / "pal0-sky.dat"), SkyBytes());
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
}

// Every way of writing a path on a drive loads and saves as the plain one
// does, and a name that would be a stream of another file is refused
// before anything is made, in the core and in quillfen-cli.exe.
TEST_F(Win32FileTest, WindowsSpellingsOfAPathLoadAndSave)
{
    const std::string plain = folder / "";
    std::string forward = plain;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    const struct {
        const char *what;
        std::string chosen;
        std::string outcome;
        std::set<std::string> made;
    } cases[] = {
        {"\\\\?\\", "\\\\?\\" + plain + "pal0-query", "ok", {"pal0-query.dat"}},
        {"//?/", "//?/" + forward + "pal0-query-fwd", "ok", {"pal0-query-fwd.dat"}},
        {"\\\\.\\", "\\\\.\\" + plain + "pal0-dot", "ok", {"pal0-dot.dat"}},
        {"//./", "//./" + forward + "pal0-dot-fwd", "ok", {"pal0-dot-fwd.dat"}},
        {"a stream", plain + "pal0-x.dat:s", "123 I/O error 123", {}},
        {"a stream, \\\\?\\", "\\\\?\\" + plain + "pal0-x.dat:s", "123 I/O error 123", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int save = 0; save < 2; ++save) { // a new file, then over it
            EXPECT_EQ(SaveOutcome(c.chosen), c.outcome);
            EXPECT_EQ(folder.Names(), c.made);
        }
        WriteBytes(plain + "pal0-src.dat", testing::NumberedPaletteBytes());
        ChildProcess cli(QUILLFEN_CLI, {plain + "pal0-src.dat", c.chosen}, /*captureOutput=*/true);
        EXPECT_EQ(cli.Wait(), c.outcome == "ok" ? 0 : 1) << cli.Err();
        std::filesystem::remove(folder.Path() / "pal0-src.dat");
        EXPECT_EQ(folder.Names(), c.made);
        if (c.outcome == "ok") {
            EXPECT_EQ(LoadPalette(c.chosen + ".dat"), PaletteLoadResult::Loaded);
            EXPECT_SAME_PALETTE(ReadBytes(plain + *c.made.begin()), SkyBytes());
            std::filesystem::remove(folder.Path() / *c.made.begin());
        }
    }

    // Given as \\?\, a path is not made absolute again; where the file
    // system cannot tell the final path of what a link reaches, the link's
    // own is replaced.
    WriteBytes(plain + "pal0-sky.dat", testing::Filled(1024, 0x11));
    {
        runtime::ScopedFault aLink({.call = runtime::FileCall::Inspect,
                                    .reported = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT,
                                    .times = 1});
        runtime::ScopedFault noFinalPath({.call = runtime::FileCall::Resolve, .osError = ERROR_NOT_SUPPORTED});
        EXPECT_EQ(SaveOutcome("\\\\?\\" + plain + "pal0-sky"), "ok");
    }
    EXPECT_SAME_PALETTE(ReadBytes(plain + "pal0-sky.dat"), SkyBytes());
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
}

// The calls that a save makes, in order, with what decides the state that a
// crash leaves: the target looked at as itself, so that a link shows, and
// opened through its links, the temporary file hidden and temporary, the
// move replacing the target and written through before it returns; and the
// attributes and time of creation that the finished file gets, which Wine
// cannot store. What Wine cannot give a target, a test makes the system
// report: a link, and a file whose archive mark a backup has cleared.
TEST_F(Win32FileTest, ASaveMakesItsCallsInOrderWithTheirFlags)
{
    using runtime::FileCall;
    using Call = runtime::SeamCall;
    const std::string target = folder / "pal0-sky.dat";
    const std::uint64_t followed = FILE_ATTRIBUTE_NORMAL;
    const std::uint64_t temporary = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;
    const std::uint64_t move = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    const auto createdAt = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        EXPECT_TRUE(::GetFileAttributesExW(Utf16(target).c_str(), GetFileExInfoStandard, &data));
        return (std::uint64_t(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
    };
    // What every save over a file does once it knows which file it replaces.
    const auto replacing = [&](std::vector<Call> calls, std::uint64_t kept = FILE_ATTRIBUTE_ARCHIVE) {
        calls.insert(calls.end(), {{FileCall::Create, temporary},
                                   {FileCall::Write},
                                   {FileCall::Flush},
                                   {FileCall::Keep, kept, createdAt()},
                                   {FileCall::Close},
                                   {FileCall::Rename, move}});
        return calls;
    };
    const struct {
        const char *what;
        bool existing;
        std::optional<DWORD> reported;            // the target's attributes, as the system is made to report them
        std::function<std::vector<Call>()> calls; // once the target is there
        DWORD attributes = 0;                     // the file's own, where it exists
    } cases[] = {
        {"over a file, whose time of creation is kept", true, std::nullopt,
         [&] {
             return replacing(
                 {{FileCall::Resolve}, {FileCall::Inspect}, {FileCall::Access, followed}, {FileCall::Resolve}});
         }},
        {"over a file with none of the attributes kept, its archive mark cleared", true, FILE_ATTRIBUTE_NORMAL,
         [&] {
             return replacing(
                 {{FileCall::Resolve}, {FileCall::Inspect}, {FileCall::Access, followed}, {FileCall::Resolve}});
         }},
        {"over a hidden, system, unindexed file said to be offline: all but offline is kept", true,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE,
         [&] {
             return replacing(
                 {{FileCall::Resolve}, {FileCall::Inspect}, {FileCall::Access, followed}, {FileCall::Resolve}},
                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
                     | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
         }},
        {"through a link, which is followed to its file, whose attributes are kept", true,
         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT,
         [&] {
             return replacing({{FileCall::Resolve},
                               {FileCall::Inspect},
                               {FileCall::Access, followed},
                               {FileCall::Inspect},
                               {FileCall::Resolve}},
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
         },
         FILE_ATTRIBUTE_HIDDEN},
        {"a new file, which keeps its own time", false, std::nullopt,
         [&] {
             return std::vector<Call>{
                 {FileCall::Resolve}, {FileCall::Inspect},     {FileCall::Create, temporary},
                 {FileCall::Write},   {FileCall::Flush},       {FileCall::Keep, FILE_ATTRIBUTE_ARCHIVE},
                 {FileCall::Close},   {FileCall::Rename, move}};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(testing::PathFromUtf8(target));
        if (c.existing)
            WriteBytes(target, testing::Filled(1024, 0x11));
        if (c.attributes) {
            ASSERT_TRUE(::SetFileAttributesW(Utf16(target).c_str(), c.attributes));
        }
        const std::vector<Call> expected = c.calls();
        std::optional<runtime::ScopedFault> reported;
        if (c.reported) // at the first read only, of the target itself
            reported.emplace(runtime::InjectedFault{.call = FileCall::Inspect, .reported = *c.reported, .times = 1});
        runtime::ScopedCallRecord record;
        ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
        EXPECT_EQ(record.calls, expected);
        // Hidden only where the replaced file was; temporary never.
        const auto keep = std::ranges::find(expected, FileCall::Keep, &Call::call);
        ASSERT_NE(keep, expected.end());
        EXPECT_EQ(AttributesOf(target) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY),
                  keep->argument & FILE_ATTRIBUTE_HIDDEN);
        ::SetFileAttributesW(Utf16(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Conversions at the system's boundary are exact or refused: a name that
// cannot be written in the other encoding must not become another name.
TEST(WideTextTest, ConversionsAreExactOrRefused)
{
    const struct {
        const char *what;
        std::string utf8;
        std::wstring utf16; // empty: utf8 has no exact UTF-16 form
    } toWide[] = {
        {"Cyrillic and an astral character", "\xd0\xbd\xd0\xb5\xd0\xb1\xd0\xbe \xf0\x9f\x8c\x8c",
         L"\u043d\u0435\u0431\u043e \U0001F30C"},
        // A noncharacter is text all the same, and a name that Windows takes.
        {"an astral noncharacter", "pal0-\xf0\x9f\xbf\xbe", L"pal0-\U0001FFFE"},
        {"an encoded surrogate", "a\xed\xa0\x80", L""},
        {"an overlong NUL", "a\xc0\x80", L""},
        {"Latin-1", "caf\xe9", L""},
    };
    for (const auto &c : toWide) {
        SCOPED_TRACE(c.what);
        ::SetLastError(0);
        EXPECT_EQ(runtime::Utf16(c.utf8), c.utf16);
        if (c.utf16.empty())
            EXPECT_EQ(::GetLastError(), DWORD{ERROR_NO_UNICODE_TRANSLATION});
        else
            EXPECT_EQ(runtime::Utf8(c.utf16), c.utf8);
    }
    // A Windows name may hold a surrogate without its pair.
    for (const wchar_t *unpaired : {L"pal0-\xD800.dat", L"pal0-\xDC00"}) {
        ::SetLastError(0);
        EXPECT_EQ(runtime::Utf8(unpaired), "");
        EXPECT_EQ(::GetLastError(), DWORD{ERROR_NO_UNICODE_TRANSLATION});
    }
}

// Names that Windows takes for a device in any folder, which the save
// sends to the device rather than make a file that few programs could
// open or delete; checked here without the system, which may or may not
// see them as devices itself.
TEST(DeviceNameTest, WhatNamesADevice)
{
    const struct {
        const wchar_t *name;
        bool device;
    } cases[] = {
        {L"NUL", true},        {L"nul", true},
        {L"Con.dat", true},    {L"aux.tar.gz", true},
        {L"PRN", true},        {L"COM1 .txt", true},
        {L"com9", true},       {L"LPT1", true},
        {L"COM\u00B9", true},  {L"lpt\u00B3.dat", true},
        {L"CONIN$", true},     {L"conout$", true},
        {L"nul:stream", true}, {L"NUL  ", true},
        {L"COM0", false},      {L"LPT10", false},
        {L"COM", false},       {L"NULL", false},
        {L"CONSOLE", false},   {L"xnul", false},
        {L"con_1.dat", false}, {L"pal0-nul.dat", false},
        {L"COM\u00B4", false}, {L"CONIN", false},
        {L"", false},          {L".pal0-sky.dat", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runtime::detail::DeviceName(c.name), c.device) << ::testing::PrintToString(std::wstring(c.name));
}

// The paths that the file calls are given, for the spellings that this
// machine has no file for: a share (\\server\share), whichever slashes
// and prefixes name it, stays a share; a drive's path gets \\?\; a device
// keeps \\.\.
TEST(SystemPathTest, EachSpellingReachesTheSystemAsItsOwnPath)
{
    const struct {
        const char *path;
        const wchar_t *system;
    } cases[] = {
        {R"(\\server\share\pal0-sky.dat)", LR"(\\?\UNC\server\share\pal0-sky.dat)"},
        {"//server/share/games/../pal0-sky.dat", LR"(\\?\UNC\server\share\pal0-sky.dat)"},
        {R"(\\?\UNC\server\share\pal0-sky.dat)", LR"(\\?\UNC\server\share\pal0-sky.dat)"},
        {R"(\\.\UNC\server\share\pal0-sky.dat)", LR"(\\?\UNC\server\share\pal0-sky.dat)"},
        {"//?/UNC/server/share/pal0-sky.dat", LR"(\\?\UNC\server\share\pal0-sky.dat)"},
        {R"(C:\games\pal0-sky.dat)", LR"(\\?\C:\games\pal0-sky.dat)"},
        {"C:/games/./x/../pal0-sky.dat", LR"(\\?\C:\games\pal0-sky.dat)"},
        {R"(C:\games\NUL.dat)", LR"(\\.\NUL)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runtime::detail::SystemPath(c.path), c.system) << c.path;
}

// Holds that end within the retries cost a little time and nothing else, at
// each step that may meet one; the clean-up after a failure waits too. The
// retries are the save's, not each step's.
TEST_F(Win32FileTest, BriefHoldsAreWaitedOut)
{
    using runtime::FileCall;
    const Bytes earlier = testing::Filled(1024, 0x11);
    const struct {
        const char *what;
        std::vector<runtime::InjectedFault> faults;
        std::string outcome;
    } cases[] = {
        {"the check that we may write",
         {{.call = FileCall::Access, .osError = ERROR_SHARING_VIOLATION, .times = 3}},
         "ok"},
        {"the check that we may write a file that is not read-only, refused as access denied",
         {{.call = FileCall::Access, .osError = ERROR_ACCESS_DENIED, .times = 3}},
         "ok"},
        {"the same through a link, as Windows shows one",
         {{.call = FileCall::Inspect, .reported = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, .times = 1},
          {.call = FileCall::Access, .osError = ERROR_ACCESS_DENIED, .times = 3}},
         "ok"},
        {"the look at the target, which another program is deleting",
         {{.call = FileCall::Inspect, .osError = ERROR_ACCESS_DENIED, .times = 3}},
         "ok"},
        {"making the temporary file", {{.call = FileCall::Create, .osError = ERROR_ACCESS_DENIED, .times = 3}}, "ok"},
        {"the replace", {{.call = FileCall::Rename, .osError = ERROR_LOCK_VIOLATION, .times = 3}}, "ok"},
        // On a share, the network's brief failures, each at another step.
        {"a share's connection, lost for a moment",
         {{.call = FileCall::Rename, .osError = ERROR_NETNAME_DELETED, .times = 3}},
         "ok"},
        {"a share's time-out", {{.call = FileCall::Create, .osError = ERROR_SEM_TIMEOUT, .times = 3}}, "ok"},
        {"a share out of reach", {{.call = FileCall::Access, .osError = ERROR_NETWORK_UNREACHABLE, .times = 3}}, "ok"},
        {"a share's device gone for a moment",
         {{.call = FileCall::Inspect, .osError = ERROR_DEV_NOT_EXIST, .times = 3}},
         "ok"},
        {"two steps, each within the retries, but not both: they share them",
         {{.call = FileCall::Access, .osError = ERROR_SHARING_VIOLATION, .times = 8},
          {.call = FileCall::Create, .osError = ERROR_SHARING_VIOLATION, .times = 8}},
         "32 I/O error 32"},
        {"the replace, beyond the retries",
         {{.call = FileCall::Rename, .osError = ERROR_LOCK_VIOLATION}},
         "33 I/O error 33"},
        {"the clean-up after a failed replace",
         {{.call = FileCall::Rename, .osError = ERROR_WRITE_PROTECT},
          {.call = FileCall::Remove, .osError = ERROR_SHARING_VIOLATION, .times = 3}},
         "19 I/O error 19"},
        // The replace stops retrying with less than its next wait, 250 ms,
        // left of the save's budget: four more refusals (250 ms of waits)
        // fit only in the clean-up's own.
        {"the clean-up after a replace held beyond the retries, which has a budget of its own",
         {{.call = FileCall::Rename, .osError = ERROR_SHARING_VIOLATION},
          {.call = FileCall::Remove, .osError = ERROR_SHARING_VIOLATION, .times = 4}},
         "32 I/O error 32"},
        // A step that itself took longer than the whole budget: the clean-up
        // still has its own from then on.
        {"the clean-up after a replace that outlasted the budget",
         {{.call = FileCall::Rename,
           .osError = ERROR_WRITE_PROTECT,
           .before = [] { ::Sleep(runtime::kHoldRetryBudgetMs + 100); }},
          {.call = FileCall::Remove, .osError = ERROR_SHARING_VIOLATION, .times = 3}},
         "19 I/O error 19"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(folder / "pal0-sky.dat", earlier);
        std::vector<std::unique_ptr<runtime::ScopedFault>> faults;
        for (const runtime::InjectedFault &fault : c.faults)
            faults.push_back(std::make_unique<runtime::ScopedFault>(fault));
        EXPECT_EQ(SaveOutcome(folder / "pal0-sky"), c.outcome);
        faults.clear();
        EXPECT_SAME_PALETTE(ReadBytes(folder / "pal0-sky.dat"), c.outcome == "ok" ? SkyBytes() : earlier);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
    }
}

// The error that the user sees is the hold's own, and so is the system's,
// once the save's budget is spent.
TEST_F(Win32FileTest, AHoldThatLastsReportsItsOwnError)
{
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    runtime::ScopedFault held({.call = runtime::FileCall::Access, .osError = ERROR_SHARING_VIOLATION});
    const ULONGLONG start = ::GetTickCount64();
    try {
        SaveSkyPalette(folder / "pal0-sky");
        ADD_FAILURE() << "saved";
    } catch (const runtime::EInOutError &error) {
        EXPECT_EQ(error.ErrorCode(), 32);
        EXPECT_EQ(error.SystemError(), std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
    }
    // No wait ends past the budget, the last one included.
    EXPECT_LE(::GetTickCount64() - start, ULONGLONG{runtime::kHoldRetryBudgetMs});
}

// A program that opens each new file in the folder right after it
// appears, as a virus scanner does, fails no save and gets none to leave
// anything behind.
TEST_F(Win32FileTest, AScannerInTheFolderSpoilsNoSave)
{
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    const std::unique_ptr<ChildProcess> scanner =
        StartHelper({"scan", testing::Utf8Of(folder.Path()), "6000", "30"}, /*captureOutput=*/true);
    int saves = 0;
    for (; scanner->Running(); ++saves) {
        SCOPED_TRACE(saves);
        ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
        EXPECT_SAME_PALETTE(ReadBytes(folder / "pal0-sky.dat"), SkyBytes());
    }
    EXPECT_EQ(scanner->Wait(), 0);
    const int opened = std::stoi(scanner->Out());
    EXPECT_GE(2 * opened, saves) << "the scanner opened too little to have met the saves";
    EXPECT_GE(saves, 10);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
}

// ---- quillfen-cli.exe ----------------------------------------------------------

class CliSaveTest : public Win32FileTest {
protected:
    // quillfen-cli.exe converting source to target's name.
    std::unique_ptr<ChildProcess> Convert(const std::string &source, bool captureOutput = false)
    {
        return std::make_unique<ChildProcess>(QUILLFEN_CLI, std::vector<std::string>{source, folder / "pal0-sky"},
                                              captureOutput);
    }
};

// Killed at any moment of a save, the program leaves the earlier palette or
// the new one, whole; a temporary file left behind is hidden, or holds the
// whole new palette.
TEST_F(CliSaveTest, AKilledSaveLeavesTheOldOrTheNewPalette)
{
    const Bytes earlier = testing::Filled(1024, 0x11);
    const std::string target = folder / "pal0-sky.dat";
    WriteBytes(folder / "pal0-src.dat", testing::NumberedPaletteBytes());
    const Bytes converted = testing::SkyBytesOf(testing::NumberedPaletteBytes());

    // When a run replaces the target, watched by its time of last write
    // without opening it, after a first run that warms the caches.
    ASSERT_EQ(Convert(folder / "pal0-src.dat")->Wait(), 0);
    const auto lastWrite = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ::GetFileAttributesExW(Utf16(target).c_str(), GetFileExInfoStandard, &data);
        return (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    };
    WriteBytes(target, earlier);
    const ULONGLONG written = lastWrite();
    const ULONGLONG start = ::GetTickCount64();
    const std::unique_ptr<ChildProcess> first = Convert(folder / "pal0-src.dat");
    while (lastWrite() == written && first->Running())
        ::Sleep(0);
    const auto replacedAt = static_cast<int>(::GetTickCount64() - start);
    ASSERT_EQ(first->Wait(), 0);

    // The kills fall around that moment, which moves with each outcome so
    // that they keep falling on both sides of it: by more while they fall
    // on one side, by less once they change sides.
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> around(-3, 2);
    int boundary = replacedAt, step = 8, old = 0, replaced = 0;
    bool lastOld = false;
    for (int kill = 0; kill < 60; ++kill) {
        SCOPED_TRACE(kill);
        WriteBytes(target, earlier);
        const std::unique_ptr<ChildProcess> cli = Convert(folder / "pal0-src.dat");
        ::Sleep(static_cast<DWORD>(std::max(0, boundary + around(random))));
        cli->Kill();
        const Bytes now = ReadBytes(target);
        ASSERT_TRUE(now == earlier || now == converted) << now.size() << " bytes, neither palette";
        const bool wasOld = now == earlier;
        ++(wasOld ? old : replaced);
        step = wasOld == lastOld ? std::min(step * 2, 64) : std::max(step / 2, 1);
        boundary += wasOld ? step : -step;
        lastOld = wasOld;
        for (const std::string &name : LeftBehindIn(folder / ""))
            EXPECT_TRUE((AttributesOf(folder / name) & FILE_ATTRIBUTE_HIDDEN) || ReadBytes(folder / name) == converted)
                << name << ": visible, and not the whole new palette";
    }
    EXPECT_GT(old, 0) << "no kill came before the replace";
    EXPECT_GT(replaced, 0) << "no kill came after the replace";
    std::printf("replaced %d ms after the start; killed before that %d times, after it %d times\n", replacedAt, old,
                replaced);
}

// Names in any script reach the program as they are, whatever the 8-bit
// code page.
TEST_F(CliSaveTest, NamesInAnyScriptArePassedIntact)
{
    const std::string source = folder / "pal0-\xd0\xb8\xd1\x81\xd1\x85\xd0\xbe\xd0\xb4.dat";          // "исход"
    const std::string sky = folder / "pal0-\xce\xbf\xcf\x85\xcf\x81\xce\xb1\xce\xbd\xcf\x8c\xcf\x82"; // "ουρανός"
    WriteBytes(PathFromUtf8(source), testing::NumberedPaletteBytes());
    ChildProcess cli(QUILLFEN_CLI, {source, sky}, /*captureOutput=*/true);
    ASSERT_EQ(cli.Wait(), 0) << cli.Err();
    EXPECT_SAME_PALETTE(ReadBytes(sky + ".dat"), SkyBytes());

    // A name that UTF-8 cannot hold exactly (an unpaired surrogate) is
    // refused as wrong usage, rather than saved under another name.
    ChildProcess refused({Utf16(QUILLFEN_CLI), Utf16(source), Utf16(folder / "pal0-") + L'\xD800'}, true);
    EXPECT_EQ(refused.Wait(), 2) << refused.Err();
    EXPECT_EQ(testing::NamesIn(PathFromUtf8(folder / "")).size(), 2u) << "nothing saved";
}

// Saves to one name at the same time: each succeeds, and the file is one of
// them, whole.
TEST_F(CliSaveTest, ConcurrentSavesLeaveOneWholeVersion)
{
    std::vector<Bytes> sources;
    for (unsigned char k = 1; k <= 4; ++k) {
        Bytes source = testing::NumberedPaletteBytes();
        source[0] = std::byte{k}; // entry 0 says which source it came from
        sources.push_back(source);
        WriteBytes(folder / ("pal0-src" + std::to_string(k) + ".dat"), source);
    }
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<ChildProcess>> saves;
        for (std::size_t k = 1; k <= sources.size(); ++k)
            saves.push_back(Convert(folder / ("pal0-src" + std::to_string(k) + ".dat"), true));
        for (const auto &save : saves) {
            const int code = save->Wait();
            EXPECT_EQ(code, 0) << save->Err();
        }
        const Bytes now = ReadBytes(folder / "pal0-sky.dat");
        bool whole = false;
        for (const Bytes &source : sources)
            whole = whole || now == testing::SkyBytesOf(source);
        EXPECT_TRUE(whole) << "not one of the saved palettes";
        EXPECT_EQ(LeftBehindIn(folder / ""), std::vector<std::string>{});
    }
}

} // namespace
} // namespace quillfen
