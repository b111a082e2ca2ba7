// File access with the Win32 API: share modes do the sharing rule, and
// MoveFileExA puts a finished replacement in place.

#include "runtime/fault_injection.h"
#include "runtime/file.h"
#include "runtime/inout_error.h"
#include "runtime/os_error.h"

#include <utility>

#include <windows.h>

namespace quillfen::runtime {

const std::string_view kFolderSeparators = "\\/:";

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

// True when a test forces this kind of call to fail; the error is then set.
bool Forced(FileCall kind)
{
    const InjectedFault *fault = detail::FaultFor(kind);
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

[[noreturn]] void ThrowLastError()
{
    throw EInOutError(InOutCodeFromOsError(static_cast<int>(::GetLastError())));
}

} // namespace

// ---- Reading ---------------------------------------------------------------

std::optional<SharedReadFile> SharedReadFile::Open(const std::string &path)
{
    if (Forced(FileCall::Open))
        return std::nullopt;
    // Other readers may share the file; anyone with write access shuts us out.
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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
    LONG high = 0;
    ::SetLastError(NO_ERROR);
    const DWORD low = ::SetFilePointer(Handle(handle_), 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR)
        return -1;
    return (static_cast<std::int64_t>(high) << 32) | low;
}

std::size_t SharedReadFile::ReadFromStart(std::span<std::byte> into)
{
    if (Forced(FileCall::Read))
        return 0;
    ::SetFilePointer(Handle(handle_), 0, nullptr, FILE_BEGIN);
    // Only the count read matters, not ReadFile's own verdict.
    DWORD count = 0;
    ::ReadFile(Handle(handle_), into.data(), ByteLimit(FileCall::Read, into.size()), &count, nullptr);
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
    targetPath_ = target;
    // An existing target must be a file that we could have rewritten in place.
    const DWORD attributes = ::GetFileAttributesA(targetPath_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Windows refuses to write either; said here too, so that it holds
        // for an administrator under Wine, which maps the attribute to a mode.
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            throw EInOutError(kFileAccessDenied);
        const HANDLE probe = Forced(FileCall::Access)
                                 ? INVALID_HANDLE_VALUE
                                 : ::CreateFileA(targetPath_.c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            ThrowLastError();
        ::CloseHandle(probe);
    }

    for (;;) {
        std::string name = detail::TemporaryNameFor(targetPath_);
        const HANDLE handle = Forced(FileCall::Create)
                                  ? INVALID_HANDLE_VALUE
                                  : ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = Native(handle);
            tempPath_ = std::move(name);
            return;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            ThrowLastError();
    }
}

std::size_t FileReplacement::WriteOnce(std::span<const std::byte> data)
{
    DWORD count = 0;
    if (Forced(FileCall::Write)
        || !::WriteFile(Handle(handle_), data.data(), ByteLimit(FileCall::Write, data.size()), &count, nullptr))
        ThrowLastError();
    return count;
}

void FileReplacement::Commit()
{
    if (Forced(FileCall::Flush) || !::FlushFileBuffers(Handle(handle_)))
        ThrowLastError();
    const HANDLE handle = Handle(std::exchange(handle_, kNoHandle));
    if (Forced(FileCall::Close)) {
        ::CloseHandle(handle);
        ThrowLastError();
    }
    if (!::CloseHandle(handle))
        ThrowLastError();
    if (Forced(FileCall::Rename)
        || !::MoveFileExA(tempPath_.c_str(), targetPath_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ThrowLastError();
    tempPath_.clear();
}

void FileReplacement::Discard() noexcept
{
    if (handle_ != kNoHandle)
        ::CloseHandle(Handle(std::exchange(handle_, kNoHandle)));
    if (!tempPath_.empty()) {
        ::DeleteFileA(tempPath_.c_str());
        tempPath_.clear();
    }
}

} // namespace quillfen::runtime
