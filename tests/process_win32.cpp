#include "process.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include <windows.h>

namespace quillfen::testing {

namespace {

// Quotes one argument as the C run time splits a command line again.
std::string Quoted(const std::string &argument)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

std::string CommandLine(const std::string &program, const std::vector<std::string> &arguments)
{
    std::string commandLine = Quoted(program);
    for (const std::string &argument : arguments)
        commandLine += ' ' + Quoted(argument);
    return commandLine;
}

// A file that the child process inherits as one of its standard handles.
struct CapturedOutput {
    std::string path;
    HANDLE handle;

    explicit CapturedOutput(const std::string &name)
    {
        char folder[MAX_PATH];
        ::GetTempPathA(MAX_PATH, folder);
        // Wine gives process ids again soon: a count too, so that no two
        // runs meet in one file.
        static int count = 0;
        path = std::string(folder) + name + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count)
               + ".txt";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot create " + path + " (error " + std::to_string(::GetLastError()) + ")");
    }

    ~CapturedOutput() { ::DeleteFileA(path.c_str()); }

    std::string Text()
    {
        ::CloseHandle(handle);
        std::ifstream in(path, std::ios::binary);
        std::string text;
        for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it)
            if (*it != '\r')
                text += *it;
        return text;
    }
};

} // namespace

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments, const std::string &folder)
{
    std::string commandLine = CommandLine(program, arguments);

    CapturedOutput out("quillfen-out-"), err("quillfen-err-");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = out.handle;
    startup.hStdError = err.handle;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        throw std::runtime_error("cannot start " + program);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    return {static_cast<int>(exitCode), out.Text(), err.Text()};
}

namespace {

constexpr int kMessageBoxText = 0xFFFF; // the static that MessageBox puts its text in
constexpr DWORD kPatienceMs = 10000;

struct WindowsOfProcess {
    DWORD processId;
    HWND form = nullptr;
    HWND box = nullptr;
};

BOOL CALLBACK NoteWindow(HWND window, LPARAM found)
{
    auto &windows = *reinterpret_cast<WindowsOfProcess *>(found);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    char className[32] = {};
    if (processId != windows.processId || !::IsWindowVisible(window)
        || !::GetClassNameA(window, className, sizeof className))
        return TRUE;
    if (std::string_view(className) == "#32770")
        windows.box = window;
    else if (std::string_view(className) == "QuillfenForm")
        windows.form = window;
    return TRUE;
}

std::string TextOf(HWND window)
{
    char text[1024] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

} // namespace

std::string WhatTheWindowShows(const std::string &program, const std::vector<std::string> &arguments,
                               const std::string &folder)
{
    std::string commandLine = CommandLine(program, arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                          &startup, &process))
        throw std::runtime_error("cannot start " + program);
    std::string shown = "nothing";
    const DWORD start = ::GetTickCount();
    WindowsOfProcess windows{process.dwProcessId};
    while (::GetTickCount() - start < kPatienceMs) {
        if (::WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
            DWORD exitCode = 0;
            ::GetExitCodeProcess(process.hProcess, &exitCode);
            shown = "exit " + std::to_string(exitCode);
            break;
        }
        windows = {process.dwProcessId};
        ::EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&windows));
        if (windows.box) {
            shown = "message: " + TextOf(::GetDlgItem(windows.box, kMessageBoxText));
            break;
        }
        if (const HWND button = ::FindWindowExA(windows.form, nullptr, "Button", "Transform and Save As");
            windows.form && button && ::IsWindowEnabled(button)) {
            shown = "unlocked";
            break;
        }
    }
    // Closed as a user would: OK on the box, then the window's close button.
    if (windows.box)
        ::PostMessageA(windows.box, WM_COMMAND, IDOK, 0);
    for (DWORD waited = 0; windows.form && waited < kPatienceMs; waited += 20) {
        ::PostMessageA(windows.form, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0)
            break;
    }
    if (::WaitForSingleObject(process.hProcess, kPatienceMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
        shown += " (and it would not close)";
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return shown;
}

} // namespace quillfen::testing
