// For tests/package_test.sh: starts the programs that ship, under Wine, and
// asks them what a test cannot read from their files.
//
//   program_probe start [--suspended] PROGRAM [ARGUMENT...]
//   program_probe press|find TITLE BUTTON
//   program_probe dll DLL [--window | --hold FILE] PROGRAM [ARGUMENT...]
//
// start: returns once PROGRAM's window waits for input, and leaves it
// running. --suspended: for a program without a window, such as
// quillfen-cli.exe: returns once it is there, its first thread held before
// any of its code runs, and leaves it so, its file in use, until it is
// ended; prints its process id, which is all that it can be found by.
// press: waits, a minute at most, for a shown window titled TITLE with an
// enabled button BUTTON (its text, '&' aside), prints the texts in the
// window, one a line (a ticked box's with " [ticked]" after it), and
// presses the button, as a user of an installer would. find does the same
// but press.
// dll: asks PROGRAM, from outside, to load DLL by its bare name, as Windows
// loads a system DLL late, and says whether it did. With a DLL of that name
// beside the program, a program that looks for DLLs in System32 alone
// refuses; any other loads it. --window: it is asked once its window waits
// for input, then ended. --hold: FILE is held open, shared with nobody,
// while it runs, so that a program that would write it retries, and is
// asked until it gives up. The answer that counts is the last one given
// while the program still ran: an early one may come before the program's
// own start-up code has run. Exit code: 0 not loaded, 1 loaded, 2 could
// not tell.

#include "quoted_argument_win32.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Handle {
    HANDLE handle;
    explicit Handle(HANDLE opened) : handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (handle)
            ::CloseHandle(handle);
    }
};

HMODULE ModuleNamed(HANDLE process, const wchar_t *name)
{
    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    if (!::EnumProcessModulesEx(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed,
                                LIST_MODULES_ALL))
        return nullptr;
    modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
    for (HMODULE module : modules) {
        wchar_t base[MAX_PATH];
        if (::GetModuleBaseNameW(process, module, base, MAX_PATH) && ::_wcsicmp(base, name) == 0)
            return module;
    }
    return nullptr;
}

// A function of kernel32 as the other process has it: at the same offset in
// the module of the same name, wherever that module lies there.
LPTHREAD_START_ROUTINE FunctionThere(HANDLE process, const char *name)
{
    const auto here = reinterpret_cast<const char *>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name));
    HMODULE module = nullptr;
    wchar_t moduleName[MAX_PATH];
    if (!here
        || !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(here), &module)
        || !::GetModuleBaseNameW(::GetCurrentProcess(), module, moduleName, MAX_PATH))
        return nullptr;
    const HMODULE there = ModuleNamed(process, moduleName);
    if (!there)
        return nullptr;
    return reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<const char *>(there)
                                                    + (here - reinterpret_cast<const char *>(module)));
}

bool Running(HANDLE process)
{
    return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// Runs function(argument) on a thread of the process's own; true if it
// ended while the process still ran.
bool RunThere(HANDLE process, LPTHREAD_START_ROUTINE function, void *argument)
{
    const Handle thread(::CreateRemoteThread(process, nullptr, 0, function, argument, 0, nullptr));
    return thread.handle && ::WaitForSingleObject(thread.handle, 10000) == WAIT_OBJECT_0 && Running(process);
}

enum class Answer { None, Refused, Loaded };

// Loaded: the DLL is let go again, so that the next request is not answered
// by the copy that this one loaded.
Answer Ask(HANDLE process, const wchar_t *dll, void *nameThere)
{
    const LPTHREAD_START_ROUTINE load = FunctionThere(process, "LoadLibraryW");
    const LPTHREAD_START_ROUTINE free = FunctionThere(process, "FreeLibrary");
    if (!load || !free || !RunThere(process, load, nameThere))
        return Answer::None;
    const HMODULE loaded = ModuleNamed(process, dll);
    if (!Running(process))
        return Answer::None;
    if (!loaded)
        return Answer::Refused;
    return RunThere(process, free, loaded) && !ModuleNamed(process, dll) ? Answer::Loaded : Answer::None;
}

std::wstring TextOf(HWND window)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool IsButton(HWND window)
{
    wchar_t name[16];
    return ::GetClassNameW(window, name, 16) && ::_wcsicmp(name, L"Button") == 0;
}

struct Search {
    std::wstring title, button;
    HWND window = nullptr, found = nullptr;
};

BOOL CALLBACK FindButton(HWND child, LPARAM search)
{
    auto &s = *reinterpret_cast<Search *>(search);
    std::wstring text = TextOf(child);
    std::erase(text, L'&');
    if (IsButton(child) && ::IsWindowVisible(child) && ::IsWindowEnabled(child) && text == s.button) {
        s.found = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindWindowWithButton(HWND window, LPARAM search)
{
    auto &s = *reinterpret_cast<Search *>(search);
    std::wstring title = TextOf(window);
    // NSIS's captions end in a space.
    while (!title.empty() && title.back() == L' ')
        title.pop_back();
    if (::IsWindowVisible(window) && title == s.title) {
        ::EnumChildWindows(window, FindButton, search);
        if (s.found) {
            s.window = window;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CALLBACK PrintText(HWND child, LPARAM)
{
    const std::wstring text = TextOf(child);
    if (!::IsWindowVisible(child) || text.empty())
        return TRUE;
    std::string utf8(text.size() * 3, '\0');
    utf8.resize(
        static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                       utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
    const bool ticked = IsButton(child) && ::SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED;
    std::printf("%s%s\n", utf8.c_str(), ticked ? " [ticked]" : "");
    return TRUE;
}

int Press(const wchar_t *title, const wchar_t *button, bool press)
{
    for (const ULONGLONG end = ::GetTickCount64() + 60000; ::GetTickCount64() < end; ::Sleep(100)) {
        Search search{title, button};
        ::EnumWindows(FindWindowWithButton, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            ::EnumChildWindows(search.window, PrintText, 0);
            std::fflush(stdout);
            if (press)
                ::PostMessageW(search.found, BM_CLICK, 0, 0);
            return 0;
        }
    }
    std::fputs("program_probe: no such window with such a button\n", stderr);
    return 2;
}

int Usage()
{
    std::fputs(
        "usage: program_probe start [--suspended] PROGRAM [ARGUMENT...]\n"
        "       program_probe press|find TITLE BUTTON\n"
        "       program_probe dll DLL [--window | --hold FILE] PROGRAM [ARGUMENT...]\n",
        stderr);
    return 2;
}

// PROGRAM and its arguments, from argv[first] on; null if it cannot start.
HANDLE Start(int first, int argc, wchar_t **argv, DWORD flags = 0)
{
    std::wstring commandLine;
    for (int i = first; i < argc; ++i)
        commandLine += (i > first ? L" " : L"") + quillfen::testing::QuotedArgument(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(argv[first], commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                          &started)) {
        std::fprintf(stderr, "program_probe: cannot start the program (error %lu)\n", ::GetLastError());
        return nullptr;
    }
    ::CloseHandle(started.hThread);
    return started.hProcess;
}

bool WaitsForInput(HANDLE process)
{
    if (::WaitForInputIdle(process, 60000) == 0)
        return true;
    std::fputs("program_probe: the window did not come to wait for input\n", stderr);
    return false;
}

int LoadsDll(int argc, wchar_t **argv)
{
    if (argc < 4)
        return Usage();
    const wchar_t *dll = argv[2];
    int next = 3;
    const bool window = std::wcscmp(argv[next], L"--window") == 0;
    const wchar_t *held = nullptr;
    if (window)
        ++next;
    else if (std::wcscmp(argv[next], L"--hold") == 0 && argc > next + 1) {
        held = argv[next + 1];
        next += 2;
    }
    if (next >= argc)
        return Usage();

    const Handle hold(
        held ? ::CreateFileW(held, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) : nullptr);
    if (held && !hold.handle) {
        std::fprintf(stderr, "program_probe: cannot hold the file (error %lu)\n", ::GetLastError());
        return 2;
    }
    const Handle process(Start(next, argc, argv));
    if (!process.handle)
        return 2;
    const std::size_t bytes = (std::wcslen(dll) + 1) * sizeof(wchar_t);
    void *const nameThere = ::VirtualAllocEx(process.handle, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    if ((window && !WaitsForInput(process.handle)) || !nameThere
        || !::WriteProcessMemory(process.handle, nameThere, dll, bytes, nullptr)) {
        ::TerminateProcess(process.handle, 1);
        return 2;
    }
    Answer last = Answer::None;
    int answers = 0;
    for (const ULONGLONG end = ::GetTickCount64() + 30000;
         Running(process.handle) && ::GetTickCount64() < end && !(window && answers >= 5); ::Sleep(20)) {
        if (const Answer answer = Ask(process.handle, dll, nameThere); answer != Answer::None) {
            last = answer;
            ++answers;
        }
    }
    ::TerminateProcess(process.handle, 1);
    std::printf("%s\n", last == Answer::Loaded ? "loaded" : last == Answer::Refused ? "not loaded" : "no answer");
    return last == Answer::Loaded ? 1 : last == Answer::Refused ? 0 : 2;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"start" && argc > 3 && std::wcscmp(argv[2], L"--suspended") == 0) {
        const Handle process(Start(3, argc, argv, CREATE_SUSPENDED));
        if (!process.handle)
            return 2;
        std::printf("%lu\n", ::GetProcessId(process.handle));
        return 0;
    }
    if (command == L"start" && argc > 2) {
        const Handle process(Start(2, argc, argv));
        return process.handle && WaitsForInput(process.handle) ? 0 : 2;
    }
    if ((command == L"press" || command == L"find") && argc == 4)
        return Press(argv[2], argv[3], command == L"press");
    if (command == L"dll")
        return LoadsDll(argc, argv);
    return Usage();
}
