// File access with the Win32 API: share modes do the sharing rule, and
// MoveFileExW puts a finished replacement in place. Names are UTF-8 inside
// the program; the wide calls get them as absolute \\?\ paths, so that no
// MAX_PATH applies.

#include "runtime/fault_injection.h"
#include "runtime/file.h"
#include "runtime/inout_error.h"
#include "runtime/os_error.h"
#include "runtime/wide_text.h"

#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include <windows.h>

namespace quillfen::runtime {

int InOutCodeFromOsError(int osError) noexcept
{
    switch (osError) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return kDiskFull;
    default:
        // The run time's codes are Windows' own: 2, 3, 4 and 5 mean the same.
        return osError;
    }
}

namespace {

HANDLE Handle(NativeHandle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

NativeHandle Native(HANDLE handle)
{
    return reinterpret_cast<NativeHandle>(handle);
}

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

UniqueHandle Owned(HANDLE handle)
{
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// True when a test forces this call to fail; the error is then set.
bool Forced(FileCall kind)
{
    const InjectedFault *fault = detail::TakeFault(kind);
    if (fault && fault->before)
        fault->before();
    if (!fault || fault->osError == 0)
        return false;
    ::SetLastError(static_cast<DWORD>(fault->osError));
    return true;
}

DWORD ByteLimit(FileCall kind, std::size_t requested)
{
    const InjectedFault *fault = detail::FaultFor(kind);
    if (fault && fault->byteLimit < requested)
        requested = fault->byteLimit;
    return static_cast<DWORD>(requested);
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

// ---- Brief holds -------------------------------------------------------------

// Virus scanners, indexers and sync clients open a file for a moment when
// it appears or changes; until they let go, Windows refuses to write,
// rename or delete it. Such a refusal is tried again, a little later each
// time: 25 ms, 50 ms, ... 250 ms, about 1.4 s in all. Only a failed call
// waits, so a save that nobody disturbs pays nothing.
constexpr int kHoldRetries = 10;
constexpr DWORD kHoldRetryStepMs = 25;

bool BriefHold(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED: // also a file that is being deleted, or mapped
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DEV_NOT_EXIST: // the network's brief failures
    case ERROR_NETNAME_DELETED:
    case ERROR_SEM_TIMEOUT:
    case ERROR_NETWORK_UNREACHABLE:
        return true;
    default:
        return false;
    }
}

// Makes a call that returns true on success (unless a test forces it to
// fail) and makes it again while it fails with a brief hold, as far as
// the caller can tell. On failure the last error stays set.
template <typename Call, typename Hold = bool (*)(DWORD)>
bool Retrying(FileCall kind, Call call, Hold hold = BriefHold)
{
    for (int retry = 0;; ++retry) {
        if (!Forced(kind) && call())
            return true;
        const DWORD error = ::GetLastError();
        if (retry == kHoldRetries || !hold(error))
            return false;
        ::Sleep(kHoldRetryStepMs * static_cast<DWORD>(retry + 1));
        ::SetLastError(error);
    }
}

// CreateFileW, with its failure as INVALID_HANDLE_VALUE, made as Retrying makes
// other calls.
template <typename Open, typename Hold = bool (*)(DWORD)>
UniqueHandle OpenRetrying(FileCall kind, Open open, Hold hold = BriefHold)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    Retrying(
        kind, [&] { return (handle = open()) != INVALID_HANDLE_VALUE; }, hold);
    return Owned(handle);
}

// ---- Names -----------------------------------------------------------------

bool StartsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "NUL", "con.dat", "COM1 .txt": names that Windows takes for a device in
// any folder. Behind \\?\ they would name plain files that hardly any
// program can open or delete, so they go to the device, as they would
// without the prefix.
bool DeviceName(std::wstring_view name)
{
    name = name.substr(0, name.find_first_of(L".:"));
    while (!name.empty() && name.back() == L' ')
        name.remove_suffix(1);
    if (name.size() != 3 && name.size() != 4 && name.size() != 6 && name.size() != 7)
        return false;
    std::wstring upper(name);
    for (wchar_t &c : upper)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    for (const wchar_t *device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (upper == device)
            return true;
    const bool numbered = upper.size() == 4 && (StartsWith(upper, L"COM") || StartsWith(upper, L"LPT"));
    const wchar_t digit = upper.back();
    return numbered
           && ((digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3');
}

// A path as the wide file calls take it: absolute (a relative one from the
// current folder) with the prefix \\?\ (\\?\UNC\ for a share), or the
// \\.\ path of a device. Empty, with the error set, when there is none.
std::wstring SystemPath(const std::string &path)
{
    const std::wstring wide = Utf16(path);
    if (wide.empty()) {
        if (path.empty())
            ::SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    // Already in the system's own form: taken as it is.
    if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\"))
        return wide;
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    wchar_t *name = nullptr;
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), &name);
    if (length == 0 || length >= size)
        return {};
    full.resize(length);
    if (StartsWith(full, L"\\\\.\\"))
        return full;
    // The system's own split: where it says the last component starts.
    const std::wstring fileName = name ? std::wstring(name) : std::wstring();
    if (DeviceName(fileName))
        return L"\\\\.\\" + fileName.substr(0, fileName.find_first_of(L".: "));
    if (StartsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A \\?\ path on a drive or a share, which can name no device.
bool FilePath(std::wstring_view path)
{
    if (!StartsWith(path, L"\\\\?\\"))
        return false;
    path.remove_prefix(4);
    const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    return drive || StartsWith(path, L"UNC\\");
}

std::wstring SystemPathOrThrow(const std::string &path)
{
    std::wstring wide = SystemPath(path);
    if (wide.empty())
        ThrowLastError();
    return wide;
}

// The path of the file that an open handle reaches, links resolved; empty
// where the file system cannot tell.
std::wstring FinalPath(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

// The attributes that the finished file takes over from the one it
// replaces: those that a program may set, but read-only, which a target
// never has.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                                  | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE;

bool Remove(const std::wstring &path)
{
    return Retrying(FileCall::Remove, [&] { return ::DeleteFileW(path.c_str()) != 0; });
}

} // namespace

// ---- Reading ---------------------------------------------------------------

std::optional<SharedReadFile> SharedReadFile::Open(const std::string &path)
{
    if (Forced(FileCall::Open))
        return std::nullopt;
    const std::wstring wide = SystemPath(path);
    if (wide.empty())
        return std::nullopt;
    // Other readers may share the file; anyone with write access shuts us
    // out. Not tried again: a file that is being written is not one to load.
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    SharedReadFile file(Native(handle));
    // Devices (CON, NUL, COM1) and pipes are not files to load.
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        return std::nullopt;
    return file;
}

std::int64_t SharedReadFile::Size()
{
    if (Forced(FileCall::Size))
        return -1;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Handle(handle_), &size))
        return -1;
    return size.QuadPart;
}

std::size_t SharedReadFile::ReadFromStart(std::span<std::byte> into)
{
    const DWORD request = ByteLimit(FileCall::Read, into.size());
    if (Forced(FileCall::Read))
        return 0;
    // Only the count read matters, not ReadFile's own verdict.
    OVERLAPPED fromStart{};
    DWORD count = 0;
    ::ReadFile(Handle(handle_), into.data(), request, &count, &fromStart);
    return count;
}

bool SharedReadFile::WrittenSinceOpen()
{
    // The share mode keeps writers out for as long as the file is open.
    return false;
}

void SharedReadFile::Close() noexcept
{
    if (handle_ != kNoHandle)
        ::CloseHandle(Handle(std::exchange(handle_, kNoHandle)));
}

// ---- Replacing -------------------------------------------------------------

void FileReplacement::Prepare(const std::string &target)
{
    const std::wstring path = SystemPathOrThrow(target);
    std::wstring resolved = path;

    // An existing target must be a file that we could have rewritten in
    // place: opened as a write would open it, following links. What it
    // reaches is what gets replaced, as a write in place would have changed
    // it. Read-only files and folders are refused at once, not tried again.
    const auto refusedForGood = [&](DWORD error) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        return error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES
               && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    };
    const UniqueHandle existing = OpenRetrying(
        FileCall::Access,
        [&] {
            return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        },
        [&](DWORD error) { return BriefHold(error) && !refusedForGood(error); });
    if (existing) {
        // A device is never replaced by a file; only a path outside the
        // drives and shares can reach one. Read-only is said here too, so
        // that it holds for an administrator under Wine, which maps the
        // attribute to a mode that root may write anyway.
        FILE_BASIC_INFO info{};
        if ((!FilePath(path) && ::GetFileType(existing.get()) != FILE_TYPE_DISK)
            || !::GetFileInformationByHandleEx(existing.get(), FileBasicInfo, &info, sizeof info)
            || (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
            ThrowError(ERROR_ACCESS_DENIED);
        if (std::wstring final = FinalPath(existing.get()); !final.empty())
            resolved = std::move(final);
    } else if (!FilePath(path)) {
        ThrowError(ERROR_ACCESS_DENIED); // a device, or no place for a file
    } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        ThrowError(error);
    }
    // Otherwise nothing is there, or a link to nothing: a new file.
    targetPath_ = Utf8(resolved);

    // Hidden and temporary while it is one: Windows shows dot-files, and a
    // temporary file need not reach the disk before it is flushed.
    for (;;) {
        std::string name = detail::TemporaryNameFor(targetPath_);
        const std::wstring wide = Utf16(name);
        UniqueHandle handle = OpenRetrying(FileCall::Create, [&] {
            return ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        });
        if (handle) {
            handle_ = Native(handle.release());
            tempPath_ = std::move(name);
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
    if (Forced(FileCall::Write) || !::WriteFile(Handle(handle_), data.data(), request, &count, nullptr))
        ThrowLastError();
    return count;
}

void FileReplacement::Commit()
{
    const std::wstring target = Utf16(targetPath_), temporary = Utf16(tempPath_);

    // What the finished file takes over from the one it replaces: its
    // attributes and its time of creation. A new file is a plain one.
    WIN32_FILE_ATTRIBUTE_DATA replaced{};
    FILE_BASIC_INFO basic{};
    if (::GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &replaced)) {
        basic.CreationTime.LowPart = replaced.ftCreationTime.dwLowDateTime;
        basic.CreationTime.HighPart = static_cast<LONG>(replaced.ftCreationTime.dwHighDateTime);
        basic.FileAttributes = replaced.dwFileAttributes & kKeptAttributes;
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    } else {
        basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    }
    if (!::SetFileInformationByHandle(Handle(handle_), FileBasicInfo, &basic, sizeof basic))
        ThrowLastError();

    if (Forced(FileCall::Flush) || !::FlushFileBuffers(Handle(handle_)))
        ThrowLastError();
    const HANDLE handle = Handle(std::exchange(handle_, kNoHandle));
    if (Forced(FileCall::Close)) {
        ::CloseHandle(handle);
        ThrowLastError();
    }
    if (!::CloseHandle(handle))
        ThrowLastError();

    // One rename, which a reader or a crash sees as done or not done.
    // ReplaceFileW would keep more of the earlier file (its security and
    // named streams), but it is two renames, and a program ended between
    // them leaves the earlier file under another name and none at the
    // target's.
    if (!Retrying(FileCall::Rename, [&] {
            return ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   != 0;
        }))
        ThrowLastError();
    tempPath_.clear();
}

void FileReplacement::Discard() noexcept
{
    if (handle_ != kNoHandle)
        ::CloseHandle(Handle(std::exchange(handle_, kNoHandle)));
    if (!tempPath_.empty()) {
        const DWORD error = ::GetLastError();
        Remove(Utf16(tempPath_));
        ::SetLastError(error);
        tempPath_.clear();
    }
}

} // namespace quillfen::runtime
