// File access with the Win32 API: share modes do the sharing rule, and
// MoveFileExW puts a finished replacement in place. Names come in as UTF-8;
// the wide calls get them as absolute \\?\ paths, so that no MAX_PATH
// applies, and a path that the system gives back stays in UTF-16.

#include "runtime/file_win32.h"
#include "runtime/fault_injection.h"
#include "runtime/file.h"
#include "runtime/inout_error.h"
#include "runtime/os_error.h"
#include "runtime/wide_text.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include <windows.h>

namespace quillfen::runtime {

int InOutCodeFromOsError(int osError) noexcept
{
    // The run time's codes are Windows' own: 2, 3, 4 and 5 mean the same.
    return osError == ERROR_DISK_FULL || osError == ERROR_HANDLE_DISK_FULL ? kDiskFull : osError;
}

namespace {

using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, decltype(&::CloseHandle)>;

// What an open returned, closed on destruction; empty where it failed.
UniqueHandle Owned(HANDLE handle)
{
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle, ::CloseHandle);
}

DWORD ByteLimit(FileCall kind, std::size_t requested)
{
    return static_cast<DWORD>(std::min(requested, detail::ByteLimitFor(kind)));
}

[[noreturn]] void ThrowError(DWORD error)
{
    throw EInOutError(InOutCodeFromOsError(static_cast<int>(error)),
                      std::error_code(static_cast<int>(error), std::system_category()));
}

[[noreturn]] void ThrowLastError()
{
    ThrowError(::GetLastError());
}

// ---- The seam ----------------------------------------------------------------

// Virus scanners, indexers and sync clients open a file for a moment when
// it appears or changes; until they let go, Windows refuses to write,
// rename or delete it. Such a refusal is tried again, a little later each
// time, until the deadline that the save set itself, kHoldRetryBudgetMs
// (file.h) after its start, which all its calls share. Only a failed call
// waits, so a save that nobody disturbs pays nothing.
bool BriefHold(DWORD error)
{
    // Access denied is also a file that is being deleted, or mapped; the
    // last four are the network's brief failures.
    for (const DWORD hold : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_DEV_NOT_EXIST,
                             ERROR_NETNAME_DELETED, ERROR_SEM_TIMEOUT, ERROR_NETWORK_UNREACHABLE})
        if (error == hold)
            return true;
    return false;
}

std::uint64_t HoldDeadline()
{
    return ::GetTickCount64() + kHoldRetryBudgetMs;
}

// What a call brings to the seam besides its kind; every part may be left out.
struct SysOptions {
    // What a record of the calls shows (see SeamCall). A call that takes a
    // DWORD is given the argument, so that the record shows what the system
    // gets.
    std::uint64_t argument = 0, time = 0;
    // A tick count: until then, a call that a brief hold refuses is made
    // again. 0: made once.
    std::uint64_t holdDeadline = 0;
    // When set: asked of a refusal that looks like a brief hold, true where
    // the caller knows that it is none, and that it is final.
    std::function<bool()> notAHold = nullptr;
    // Inspect: where the call leaves the file's attributes, which a test may
    // make others (InjectedFault::reported).
    DWORD *reported = nullptr;
};

// What a call returns when it fails: INVALID_HANDLE_VALUE for an open, 0
// (FALSE, or a length of 0) for the rest.
template <typename Result>
Result Failure()
{
    if constexpr (std::is_same_v<Result, HANDLE>)
        return INVALID_HANDLE_VALUE;
    else
        return Result{};
}

// The seam, which every system call that can fail goes through: makes
// call() unless a test forces it to fail, and returns what it returned, or
// its failure value, with the last error set. Until a holdDeadline, a call
// that a brief hold refuses is made again.
template <typename Call>
auto Sys(FileCall kind, Call call, const SysOptions &options = {})
{
    const auto make = [&] {
        if constexpr (std::is_invocable_v<Call, DWORD>)
            return call(static_cast<DWORD>(options.argument));
        else
            return call();
    };
    using Result = decltype(make());
    for (int retry = 1;; ++retry) {
        const std::optional<InjectedFault> fault = detail::TakeFault(kind, options.argument, options.time);
        if (fault && fault->before)
            fault->before();
        Result result = Failure<Result>();
        if (fault && fault->osError != 0) {
            ::SetLastError(static_cast<DWORD>(fault->osError));
        } else {
            result = make();
            if (result != Failure<Result>()) {
                if (fault && fault->reported && options.reported)
                    *options.reported = *fault->reported;
                return result;
            }
        }
        const DWORD error = ::GetLastError();
        const auto wait = static_cast<DWORD>(kHoldRetryStepMs * retry);
        if (!BriefHold(error) || ::GetTickCount64() + wait > options.holdDeadline
            || (options.notAHold && options.notAHold())) {
            ::SetLastError(error);
            return result;
        }
        ::Sleep(wait);
        ::SetLastError(error);
    }
}

// What GetFileInformationByHandleEx tells of an open file (FileBasicInfo).
bool BasicInfo(HANDLE file, FILE_BASIC_INFO &info)
{
    const auto ask = [&] { return ::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info); };
    return Sys(FileCall::Inspect, ask, {.reported = &info.FileAttributes});
}

// What GetFileAttributesExW tells of the name itself, which shows a link as
// a reparse point, in the form that BasicInfo gives; tried again while a
// brief hold refuses it. A look at a path costs no open of the file, and
// under Wine no trip to its server.
bool LookAt(const std::wstring &path, std::uint64_t deadline, FILE_BASIC_INFO &info)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const auto look = [&] { return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data); };
    const bool found = Sys(FileCall::Inspect, look, {.holdDeadline = deadline, .reported = &data.dwFileAttributes});
    info.FileAttributes = data.dwFileAttributes;
    info.CreationTime.LowPart = data.ftCreationTime.dwLowDateTime;
    info.CreationTime.HighPart = static_cast<LONG>(data.ftCreationTime.dwHighDateTime);
    return found;
}

// Whether what a link reaches is read-only, as an open that asks only for
// its attributes tells.
bool ReachesReadOnly(const std::wstring &path)
{
    const DWORD error = ::GetLastError();
    const auto open = [&](DWORD access) {
        return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const UniqueHandle file = Owned(Sys(FileCall::Inspect, open, {.argument = FILE_READ_ATTRIBUTES}));
    FILE_BASIC_INFO info{};
    const bool readOnly = file && BasicInfo(file.get(), info) && (info.FileAttributes & FILE_ATTRIBUTE_READONLY);
    ::SetLastError(error);
    return readOnly;
}

// The errors that say there is no file at a path, or no folder for it.
bool NoFile(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// ---- Names -----------------------------------------------------------------

bool StartsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A \\?\ path on a drive, a share or a volume, which can name no device.
bool FilePath(std::wstring_view path)
{
    if (!StartsWith(path, L"\\\\?\\"))
        return false;
    path.remove_prefix(4);
    const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    return drive || StartsWith(path, L"UNC\\") || StartsWith(path, L"Volume{");
}

// Text that a call writes into a buffer of a size that it is given: the
// call returns the length written, the size that it needs, or 0 on failure
// (then empty, with the error set).
template <typename Call>
std::wstring GrowingText(FileCall kind, Call call)
{
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = Sys(kind, [&] { return call(text.data(), static_cast<DWORD>(text.size())); });
        const bool fits = length < text.size();
        text.resize(length);
        if (fits)
            return text;
    }
}

// The attributes that the finished file takes over from the one it
// replaces: how it is shown and indexed. Not read-only, which a target
// never has; not archive, which a changed file always gets, so that
// backups see the change; not offline, which would claim that the new,
// local file's data is elsewhere.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kTemporaryAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// The temporary file's removal after a failure, which may wait out a hold
// for kCleanupRetryBudgetMs beyond the save's own deadline.
bool Remove(const std::wstring &path, std::uint64_t deadline)
{
    deadline = std::max(deadline, ::GetTickCount64()) + kCleanupRetryBudgetMs;
    return Sys(FileCall::Remove, [&] { return ::DeleteFileW(path.c_str()); }, {.holdDeadline = deadline});
}

} // namespace

// A path as the wide file calls take it: absolute (a relative one from the
// current folder) with the prefix \\?\ (\\?\UNC\ for a share), or the
// \\.\ path of a device. Empty, with the error set, when there is none.
// Whatever the system gives back stays in UTF-16.
std::wstring detail::SystemPath(const std::string &path)
{
    const std::wstring wide = Utf16(path);
    if (wide.empty()) {
        if (path.empty())
            ::SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    // Already in the system's own form: taken as it is.
    if (StartsWith(wide, L"\\\\?\\"))
        return wide;
    const std::wstring full = GrowingText(FileCall::Resolve, [&](wchar_t *buffer, DWORD size) {
        return ::GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
    });
    if (full.empty())
        return {};
    // Written with \\?\ or \\.\ (either slash), a path on a drive or a
    // share is one like any other; only a device keeps \\.\.
    if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
        std::wstring file = L"\\\\?\\" + full.substr(4);
        return FilePath(file) ? file : full;
    }
    // Behind \\?\ a device's name would name a plain file that hardly any
    // program can open or delete, so it goes to the device, as it would
    // without the prefix.
    const std::size_t nameStart = full.find_last_of(L'\\') + 1;
    if (detail::DeviceName(std::wstring_view(full).substr(nameStart)))
        return L"\\\\.\\" + full.substr(nameStart, full.find_first_of(L".: ", nameStart) - nameStart);
    if (StartsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// "NUL", "con.dat", "COM1 .txt": names that Windows takes for a device in
// any folder.
bool detail::DeviceName(std::wstring_view name)
{
    name = name.substr(0, name.find_first_of(L".:"));
    while (!name.empty() && name.back() == L' ')
        name.remove_suffix(1);
    std::wstring upper(name);
    for (wchar_t &c : upper)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    for (const wchar_t *device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (upper == device)
            return true;
    if (upper.size() != 4 || !(StartsWith(upper, L"COM") || StartsWith(upper, L"LPT")))
        return false;
    const wchar_t digit = upper.back();
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

// ---- Reading ---------------------------------------------------------------

struct SharedReadFile::Native {
    UniqueHandle handle{nullptr, ::CloseHandle};
};

SharedReadFile::SharedReadFile() noexcept = default;
SharedReadFile::SharedReadFile(SharedReadFile &&other) noexcept = default;
SharedReadFile &SharedReadFile::operator=(SharedReadFile &&other) noexcept = default;
SharedReadFile::~SharedReadFile() = default;

std::optional<SharedReadFile> SharedReadFile::Open(const std::string &path)
{
    const std::wstring wide = detail::SystemPath(path);
    if (wide.empty())
        return std::nullopt;
    SharedReadFile file;
    file.native_ = std::make_unique<Native>();
    // Other readers may share the file; anyone with write access shuts us
    // out. Not tried again: a file that is being written is not one to load.
    const HANDLE handle = Sys(FileCall::Open, [&] {
        return ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    });
    file.native_->handle = Owned(handle);
    if (!file.native_->handle)
        return std::nullopt;
    // Devices (CON, NUL, COM1) and pipes are not files to load.
    if (Sys(FileCall::Inspect, [&] { return ::GetFileType(handle); }) != FILE_TYPE_DISK)
        return std::nullopt;
    return file;
}

std::int64_t SharedReadFile::Size()
{
    LARGE_INTEGER size{};
    if (!Sys(FileCall::Size, [&] { return ::GetFileSizeEx(native_->handle.get(), &size); }))
        return -1;
    return size.QuadPart;
}

std::size_t SharedReadFile::ReadFromStart(std::span<std::byte> into)
{
    const DWORD request = ByteLimit(FileCall::Read, into.size());
    // Only the count read matters, not ReadFile's own verdict.
    return Sys(FileCall::Read, [&] {
        OVERLAPPED fromStart{};
        DWORD count = 0;
        ::ReadFile(native_->handle.get(), into.data(), request, &count, &fromStart);
        return count;
    });
}

bool SharedReadFile::WrittenSinceOpen()
{
    // The share mode keeps writers out for as long as the file is open.
    return false;
}

void SharedReadFile::Close() noexcept
{
    if (native_)
        native_->handle.reset();
}

// ---- Replacing -------------------------------------------------------------

struct FileReplacement::Native {
    HANDLE file = INVALID_HANDLE_VALUE; // the new file
    // The absolute path (\\?\...) of the target, or, where it is a link to
    // an existing file, of that file, as the system reports it where it can.
    std::wstring targetPath;
    std::wstring tempPath; // the new file's, beside it
    // The attributes and creation time that the new file gets, and the tick
    // count at which retries stop.
    DWORD keptAttributes = FILE_ATTRIBUTE_ARCHIVE;
    std::int64_t keptCreationTime = 0;
    std::uint64_t holdDeadline = HoldDeadline();
    ~Native()
    {
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
        if (tempPath.empty())
            return;
        const DWORD error = ::GetLastError();
        try {
            Remove(tempPath, holdDeadline);
        } catch (...) {
            // Only a test that records the calls can throw here.
        }
        ::SetLastError(error);
    }
};

FileReplacement::FileReplacement(const std::string &target) : native_(std::make_unique<Native>())
{
    Prepare(target);
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Prepare(const std::string &target)
{
    const std::wstring path = detail::SystemPath(target);
    if (path.empty())
        ThrowLastError();
    // Only a path outside the drives and shares can reach a device, which
    // is never replaced by a file. A ':' in the file's own name would name
    // a stream of another file.
    if (!FilePath(path))
        ThrowError(ERROR_ACCESS_DENIED);
    if (path.find(L':', path.find_last_of(L'\\')) != std::wstring::npos)
        ThrowError(ERROR_INVALID_NAME);

    // One look at the name itself tells whether there is a file to replace,
    // whether it is a link, and what the new file keeps of it. Read-only
    // files and folders are refused at once; read-only is said here rather
    // than left to the open, so that it holds for an administrator under
    // Wine, which maps the attribute to a mode that root may write anyway.
    FILE_BASIC_INFO info{};
    const bool found = LookAt(path, native_->holdDeadline, info);
    if (!found && !NoFile(::GetLastError()))
        ThrowLastError();
    if (found && (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        ThrowError(ERROR_ACCESS_DENIED);
    native_->targetPath = path;
    // An existing target must be a file that we could have rewritten in
    // place: opened as a write would open it, through its links. What a
    // link reaches is what gets replaced, as a write in place would have
    // changed it, and where the file system cannot tell that file's path,
    // the link's own is. A link to nothing is replaced by a new file.
    const bool link = found && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    UniqueHandle existing(nullptr, ::CloseHandle);
    if (found) {
        const auto open = [&](DWORD flags) {
            return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
        };
        // Access denied through a link to a read-only file is no hold, and
        // is refused at once as a read-only target is.
        const auto readOnlyThroughLink = [&] { return link && ReachesReadOnly(path); };
        existing = Owned(Sys(FileCall::Access, open,
                             {.argument = FILE_ATTRIBUTE_NORMAL,
                              .holdDeadline = native_->holdDeadline,
                              .notAHold = readOnlyThroughLink}));
        if (!existing && !NoFile(::GetLastError()))
            ThrowLastError();
    }
    if (existing) {
        // Of a link, what it reaches is kept, which only the open can tell.
        if (link && !BasicInfo(existing.get(), info))
            ThrowLastError();
        if (link && (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
            ThrowError(ERROR_ACCESS_DENIED);
        native_->keptAttributes |= info.FileAttributes & kKeptAttributes;
        native_->keptCreationTime = info.CreationTime.QuadPart;
        // The file that the open reached is the one replaced, asked of every
        // target and not only of those that look like links: Wine shows a
        // Linux symbolic link as a plain file.
        const auto finalPath = [&](wchar_t *buffer, DWORD size) {
            return ::GetFinalPathNameByHandleW(existing.get(), buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        };
        if (std::wstring final = GrowingText(FileCall::Resolve, finalPath); !final.empty())
            native_->targetPath = std::move(final);
    }

    // Hidden and temporary while it is one: Windows shows dot-files, and a
    // temporary file need not reach the disk before it is flushed.
    const std::wstring folder = native_->targetPath.substr(0, native_->targetPath.find_last_of(L'\\') + 1);
    for (;;) {
        std::wstring name = folder + Utf16(detail::TemporaryName());
        const auto create = [&](DWORD attributes) {
            return ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
        };
        const HANDLE handle =
            Sys(FileCall::Create, create, {.argument = kTemporaryAttributes, .holdDeadline = native_->holdDeadline});
        if (handle != INVALID_HANDLE_VALUE) {
            native_->file = handle;
            native_->tempPath = std::move(name);
            return;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            ThrowLastError();
    }
}

std::size_t FileReplacement::WriteOnce(std::span<const std::byte> data)
{
    const DWORD request = ByteLimit(FileCall::Write, data.size());
    DWORD count = 0;
    if (!Sys(FileCall::Write, [&] { return ::WriteFile(native_->file, data.data(), request, &count, nullptr); }))
        ThrowLastError();
    return count;
}

void FileReplacement::Commit()
{
    if (!Sys(FileCall::Flush, [&] { return ::FlushFileBuffers(native_->file); }))
        ThrowLastError();

    // What the new file keeps, given only now that its data is on the disk:
    // until this instant it is hidden, and a save ended here leaves a
    // visible file that holds the whole new palette, never a part of one.
    FILE_BASIC_INFO kept{};
    kept.CreationTime.QuadPart = native_->keptCreationTime; // 0 leaves a new file's own
    kept.FileAttributes = native_->keptAttributes;
    const auto keep = [&] { return ::SetFileInformationByHandle(native_->file, FileBasicInfo, &kept, sizeof kept); };
    if (!Sys(FileCall::Keep, keep,
             {.argument = kept.FileAttributes, .time = static_cast<std::uint64_t>(kept.CreationTime.QuadPart)}))
        ThrowLastError();
    // A close that a test fails leaves the handle open, for the end.
    if (!Sys(FileCall::Close, [&] { return ::CloseHandle(std::exchange(native_->file, INVALID_HANDLE_VALUE)); }))
        ThrowLastError();

    // One rename, which a reader or a crash sees as done or not done.
    // ReplaceFileW would keep more of the earlier file (its security and
    // named streams), but it is two renames, and a program ended between
    // them leaves the earlier file under another name and none at the
    // target's.
    const auto move = [&](DWORD flags) {
        return ::MoveFileExW(native_->tempPath.c_str(), native_->targetPath.c_str(), flags);
    };
    if (!Sys(FileCall::Rename, move, {.argument = kMoveFlags, .holdDeadline = native_->holdDeadline}))
        ThrowLastError();
    native_->tempPath.clear();
}

} // namespace quillfen::runtime
