// What only Windows can show: share modes, attributes, devices, long and
// non-ASCII names, links, other programs that hold a file for a moment, and
// quillfen-cli.exe killed or run several at once.

#include "test_support.h"

#include "core/palette.h"
#include "runtime/arguments.h"
#include "runtime/fault_injection.h"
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

Bytes SkyBytes()
{
    Bytes bytes(PaletteFileSize);
    std::memcpy(bytes.data(), SkyPalette.data(), PaletteFileSize);
    return bytes;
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

// A program started with CreateProcessW, ended when it goes if it is still
// running. Its standard output is collected where asked for.
class Process {
public:
    Process(const std::vector<std::wstring> &commandLine, bool captureOutput = false)
    {
        std::wstring line;
        for (const std::wstring &argument : commandLine)
            line += (line.empty() ? L"\"" : L" \"") + argument + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        HANDLE write = nullptr;
        if (captureOutput) {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            if (!::CreatePipe(&output_, &write, &inherit, 0))
                throw std::runtime_error("no pipe");
            ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = write;
            startup.hStdError = write;
            startup.hStdInput = INVALID_HANDLE_VALUE;
        }
        const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, captureOutput, DETACHED_PROCESS,
                                              nullptr, nullptr, &startup, &process_);
        if (write)
            ::CloseHandle(write);
        if (!started)
            throw std::runtime_error("cannot start a program: " + std::to_string(::GetLastError()));
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process()
    {
        Kill();
        if (output_)
            ::CloseHandle(output_);
        ::CloseHandle(process_.hThread);
        ::CloseHandle(process_.hProcess);
    }

    // The exit code, once it has ended.
    DWORD Wait()
    {
        ::WaitForSingleObject(process_.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }
    bool Running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
    void Kill()
    {
        if (Running()) {
            ::TerminateProcess(process_.hProcess, 99);
            ::WaitForSingleObject(process_.hProcess, INFINITE);
        }
    }
    std::string Output()
    {
        std::string text;
        char buffer[256];
        DWORD count = 0;
        while (output_ && ::ReadFile(output_, buffer, sizeof buffer, &count, nullptr) && count > 0)
            text.append(buffer, count);
        return text;
    }

private:
    PROCESS_INFORMATION process_{};
    HANDLE output_ = nullptr;
};

// The helper program, running one of its parts, waited for until it has
// the file or folder in hand.
std::unique_ptr<Process> StartHelper(std::vector<std::wstring> arguments, bool captureOutput = false)
{
    static int events = 0;
    const std::wstring event =
        L"quillfen-helper-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++events);
    const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    arguments.insert(arguments.begin(), Utf16(QUILLFEN_FILE_HELPER));
    arguments.push_back(event);
    auto helper = std::make_unique<Process>(arguments, captureOutput);
    const DWORD waited = ::WaitForSingleObject(ready, 10000);
    ::CloseHandle(ready);
    if (waited != WAIT_OBJECT_0)
        throw std::runtime_error("the helper did not start its work");
    return helper;
}

std::unique_ptr<Process> Hold(const std::string &path, const wchar_t *sharing, int milliseconds)
{
    return StartHelper({L"hold", Utf16(path), sharing, std::to_wstring(milliseconds)});
}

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
        const std::wstring wide = Utf16(name ? name : "");
        ::HeapFree(::GetProcessHeap(), 0, name);
        return wide;
    };
    // Wine does not wait for a Linux program's end: wait for the link.
    Process ln({L"/bin/ln", L"-s", unix(target), unix(link)});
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
// earlier file and removes the temporary one. A hold that lasts fails with
// its own error once the retries are over.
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

    const struct {
        const char *what;
        std::string name; // chosen, in the folder; the target adds ".dat"
        // Makes what is there before the save; what it returns lives until
        // the save has ended.
        std::function<std::unique_ptr<Process>(const std::string &target)> before;
        std::string outcome;
        std::string replaced; // the file that must then hold the new palette; empty: none
        DWORD attributes = 0; // attributes that it must have
    } cases[] = {
        {"held 300 ms by a reader that lets others read", "pal0-held-r",
         [&](const std::string &target) { return Hold(target, L"r", 300); }, "ok", "pal0-held-r.dat"},
        {"held 300 ms by a reader that shares everything", "pal0-held-rwd",
         [&](const std::string &target) { return Hold(target, L"rwd", 300); }, "ok", "pal0-held-rwd.dat"},
        {"held beyond the retries", "pal0-held-long",
         [&](const std::string &target) { return Hold(target, L"r", 3000); }, "32 I/O error 32", ""},
        {"hidden and system", "pal0-hidden",
         [&](const std::string &target) {
             ::SetFileAttributesW(Utf16(target).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
             return nullptr;
         },
         "ok", "pal0-hidden.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"a link, which stays one", "pal0-link",
         [&](const std::string &target) {
             WriteBytes(PathFromUtf8(base + "pal0-real.dat"), earlier);
             ::DeleteFileW(Utf16(target).c_str());
             EXPECT_TRUE(MakeLink(target, base + "pal0-real.dat"));
             return nullptr;
         },
         "ok", "pal0-real.dat"},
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
        std::unique_ptr<Process> other = c.before ? c.before(target) : nullptr;
        EXPECT_EQ(SaveOutcome(base + c.name), c.outcome);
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
            EXPECT_EQ(ReadBytes(target), earlier);
            continue;
        }
        EXPECT_EQ(ReadBytes(base + c.replaced), SkyBytes());
        EXPECT_EQ(LoadPalette(target), PaletteLoadResult::Loaded);
        const DWORD attributes = AttributesOf(base + c.replaced);
        EXPECT_EQ(attributes & c.attributes, c.attributes);
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_TEMPORARY);
    }
    EXPECT_EQ(ReadBytes(base + "pal0-link.dat"), SkyBytes()) << "read through the link";
}

TEST_F(Win32FileTest, ANewFileIsAPlainOne)
{
    ASSERT_EQ(SaveOutcome(folder / "pal0-new"), "ok");
    const DWORD attributes = AttributesOf(folder / "pal0-new.dat");
    EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY))
        << std::hex << attributes;
}

// Holds that end within the retries cost a little time and nothing else, at
// each step that may meet one; the clean-up after a failure waits too.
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
        {"making the temporary file", {{.call = FileCall::Create, .osError = ERROR_ACCESS_DENIED, .times = 3}}, "ok"},
        {"the replace", {{.call = FileCall::Rename, .osError = ERROR_LOCK_VIOLATION, .times = 3}}, "ok"},
        {"the replace, beyond the retries",
         {{.call = FileCall::Rename, .osError = ERROR_LOCK_VIOLATION}},
         "33 I/O error 33"},
        {"the clean-up after a failed replace",
         {{.call = FileCall::Rename, .osError = ERROR_WRITE_PROTECT},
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
        EXPECT_EQ(ReadBytes(folder / "pal0-sky.dat"), c.outcome == "ok" ? SkyBytes() : earlier);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
    }
}

// The error that the user sees is the hold's own, and so is the system's.
TEST_F(Win32FileTest, AHoldThatLastsReportsItsOwnError)
{
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    runtime::ScopedFault held({.call = runtime::FileCall::Access, .osError = ERROR_SHARING_VIOLATION});
    try {
        SaveSkyPalette(folder / "pal0-sky");
        ADD_FAILURE() << "saved";
    } catch (const runtime::EInOutError &error) {
        EXPECT_EQ(error.ErrorCode(), 32);
        EXPECT_EQ(error.SystemError(), std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
    }
}

// A program that opens each new file in the folder right after it
// appears, as a virus scanner does, fails no save and gets none to leave
// anything behind.
TEST_F(Win32FileTest, AScannerInTheFolderSpoilsNoSave)
{
    WriteBytes(folder / "pal0-sky.dat", testing::Filled(1024, 0x11));
    const std::unique_ptr<Process> scanner =
        StartHelper({L"scan", folder.Path().wstring(), L"6000", L"30"}, /*captureOutput=*/true);
    int saves = 0;
    for (; scanner->Running(); ++saves) {
        SCOPED_TRACE(saves);
        ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
        EXPECT_EQ(ReadBytes(folder / "pal0-sky.dat"), SkyBytes());
    }
    EXPECT_EQ(scanner->Wait(), 0u);
    const int opened = std::stoi(scanner->Output());
    EXPECT_GE(2 * opened, saves) << "the scanner opened too little to have met the saves";
    EXPECT_GE(saves, 10);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
}

// ---- quillfen-cli.exe ----------------------------------------------------------

class CliSaveTest : public Win32FileTest {
protected:
    // quillfen-cli.exe converting source to target's name.
    std::unique_ptr<Process> Convert(const std::string &source, bool captureOutput = false)
    {
        return std::make_unique<Process>(
            std::vector<std::wstring>{Utf16(QUILLFEN_CLI), Utf16(source), Utf16(folder / "pal0-sky")}, captureOutput);
    }

    // The sky palette that quillfen-cli.exe writes for a source palette.
    static Bytes SkyOf(const Bytes &source)
    {
        Bytes sky(source.begin() + SkyShift * 4, source.end());
        sky.insert(sky.end(), source.begin(), source.begin() + SkyShift * 4);
        return sky;
    }
};

// Killed at any moment of a save, the program leaves the earlier palette or
// the new one, whole; a temporary file left behind is hidden.
TEST_F(CliSaveTest, AKilledSaveLeavesTheOldOrTheNewPalette)
{
    const Bytes earlier = testing::Filled(1024, 0x11);
    const std::string target = folder / "pal0-sky.dat";
    WriteBytes(folder / "pal0-src.dat", testing::NumberedPaletteBytes());
    const Bytes converted = SkyOf(testing::NumberedPaletteBytes());

    // When a run replaces the target, watched by its time of last write
    // without opening it, after a first run that warms the caches.
    ASSERT_EQ(Convert(folder / "pal0-src.dat")->Wait(), 0u);
    const auto lastWrite = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ::GetFileAttributesExW(Utf16(target).c_str(), GetFileExInfoStandard, &data);
        return (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    };
    WriteBytes(target, earlier);
    const ULONGLONG written = lastWrite();
    const ULONGLONG start = ::GetTickCount64();
    const std::unique_ptr<Process> first = Convert(folder / "pal0-src.dat");
    while (lastWrite() == written && first->Running())
        ::Sleep(0);
    const auto replacedAt = static_cast<int>(::GetTickCount64() - start);
    ASSERT_EQ(first->Wait(), 0u);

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
        const std::unique_ptr<Process> cli = Convert(folder / "pal0-src.dat");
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
            EXPECT_TRUE(AttributesOf(folder / name) & FILE_ATTRIBUTE_HIDDEN) << name;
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
    Process cli({Utf16(QUILLFEN_CLI), Utf16(source), Utf16(sky)}, /*captureOutput=*/true);
    ASSERT_EQ(cli.Wait(), 0u) << cli.Output();
    EXPECT_EQ(ReadBytes(sky + ".dat"), SkyOf(testing::NumberedPaletteBytes()));

    // A name that UTF-8 cannot hold exactly (an unpaired surrogate) is
    // refused as wrong usage, rather than saved under another name.
    Process refused({Utf16(QUILLFEN_CLI), Utf16(source), Utf16(folder / "pal0-") + L'\xD800'}, true);
    EXPECT_EQ(refused.Wait(), 2u) << refused.Output();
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
        std::vector<std::unique_ptr<Process>> saves;
        for (std::size_t k = 1; k <= sources.size(); ++k)
            saves.push_back(Convert(folder / ("pal0-src" + std::to_string(k) + ".dat"), true));
        for (const auto &save : saves) {
            const DWORD code = save->Wait();
            EXPECT_EQ(code, 0u) << save->Output();
        }
        const Bytes now = ReadBytes(folder / "pal0-sky.dat");
        bool whole = false;
        for (const Bytes &source : sources)
            whole = whole || now == SkyOf(source);
        EXPECT_TRUE(whole) << "not one of the saved palettes";
        EXPECT_EQ(LeftBehindIn(folder / ""), std::vector<std::string>{});
    }
}

} // namespace
} // namespace quillfen
