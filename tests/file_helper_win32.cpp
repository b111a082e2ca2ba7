// Another program, for the Windows file tests: one that holds a file open
// for a while, to read it or to write it, or one that opens each new file
// in a folder right after it appears, as virus scanners and indexers do.
//
//   file_helper hold PATH SHARING MILLISECONDS READY_EVENT
//   file_helper write PATH SHARING MILLISECONDS READY_EVENT
//   file_helper scan FOLDER MILLISECONDS HOLD_MILLISECONDS READY_EVENT
//
// SHARING is what the holder lets others do meanwhile: "none", "r", "rw" or
// "rwd". The named event is set once the file is held, or the scan runs.
// scan prints how many files it opened; the exit code is 0 unless
// something could not be done.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

namespace {

void Ready(const wchar_t *event)
{
    if (const HANDLE handle = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event)) {
        ::SetEvent(handle);
        ::CloseHandle(handle);
    }
}

DWORD Sharing(const std::wstring &letters)
{
    DWORD share = 0;
    for (wchar_t c : letters)
        share |= c == L'r' ? FILE_SHARE_READ : c == L'w' ? FILE_SHARE_WRITE : c == L'd' ? FILE_SHARE_DELETE : 0;
    return share;
}

int Hold(const wchar_t *path, DWORD access, DWORD share, DWORD milliseconds, const wchar_t *event)
{
    const HANDLE file = ::CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    Ready(event);
    ::Sleep(milliseconds);
    ::CloseHandle(file);
    return 0;
}

// Polls rather than waiting for change notices, to be there as early as
// a scanner's file system filter would be. A file is new when its name is,
// or when it was written since it was last opened.
int Scan(const std::wstring &folder, DWORD milliseconds, DWORD holdMilliseconds, const wchar_t *event)
{
    std::map<std::wstring, ULONGLONG> seen;
    int opened = 0;
    Ready(event);
    const ULONGLONG end = ::GetTickCount64() + milliseconds;
    while (::GetTickCount64() < end) {
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            const ULONGLONG written =
                (ULONGLONG(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
            const auto [entry, added] = seen.try_emplace(found.cFileName, written);
            if (!added && entry->second == written)
                continue;
            entry->second = written;
            // Read sharing only: while it is open, nobody may write, rename
            // or delete it.
            const HANDLE file = ::CreateFileW((folder + L"\\" + found.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                ++opened;
                ::Sleep(holdMilliseconds);
                ::CloseHandle(file);
            } else {
                seen.erase(entry); // held by the writer: try again
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    std::printf("%d\n", opened);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if ((command == L"hold" || command == L"write") && argc == 6)
        return Hold(argv[2], command == L"hold" ? GENERIC_READ : GENERIC_WRITE, Sharing(argv[3]),
                    static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)), argv[5]);
    if (command == L"scan" && argc == 6)
        return Scan(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)),
                    static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)), argv[5]);
    std::fprintf(stderr, "usage: file_helper hold|write PATH SHARING MS EVENT | scan FOLDER MS HOLD_MS EVENT\n");
    return 2;
}
