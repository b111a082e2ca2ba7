#include "process_win32.h"

#include "core/palette_bytes.h"
#include "process.h"
#include "quoted_argument_win32.h"
#include "runtime/wide_text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <windows.h>

namespace quillfen::testing {

namespace {

// The process ID keeps test programs running side by side apart, the counter the calls within one.
// It rises with each call, so a first child gets "quillfen-out-PID-1.txt" and
// "quillfen-err-PID-2.txt".
std::wstring CapturePath(const wchar_t *stream)
{
    static int children = 0;
    wchar_t folder[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder) + L"quillfen-" + stream + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
           + std::to_wstring(++children) + L".txt";
}

// A file for the child to inherit as one of its standard handles.
HANDLE InheritedFile(const std::wstring &path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // FILE_SHARE_DELETE lets the destructor delete the file even while some process that inherited
    // the handle has it open.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create a file for a program's output");
    return handle;
}

std::string TextOf(const std::wstring &path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::string text;
    for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it)
        if (*it != '\r')
            text += *it;
    return text;
}

} // namespace

struct ChildProcess::Native {
    // Both paths stay empty when nothing is captured, which is how the destructor knows that there
    // are no files to delete.
    PROCESS_INFORMATION process{};
    std::wstring outPath, errPath;
};

namespace {
std::vector<std::wstring> Wide(const std::string &program, const std::vector<std::string> &arguments)
{
    std::vector<std::wstring> wide{runtime::Utf16(program)};
    for (const std::string &argument : arguments)
        wide.push_back(runtime::Utf16(argument));
    return wide;
}
} // namespace

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &arguments, bool captureOutput,
                           const std::string &folder)
    : ChildProcess(Wide(program, arguments), captureOutput, folder)
{
}

ChildProcess::ChildProcess(const std::vector<std::wstring> &programAndArguments, bool captureOutput,
                           const std::string &folder)
    : native_(std::make_unique<Native>())
{
    std::wstring commandLine;
    for (const std::wstring &argument : programAndArguments)
        commandLine += (commandLine.empty() ? L"" : L" ") + QuotedArgument(argument);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (captureOutput) {
        native_->outPath = CapturePath(L"out");
        native_->errPath = CapturePath(L"err");
        startup.dwFlags = STARTF_USESTDHANDLES;
        // STARTF_USESTDHANDLES applies to all three handles, so input needs a value too; this one
        // gives the child nothing to read.
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = InheritedFile(native_->outPath);
        startup.hStdError = InheritedFile(native_->errPath);
    }
    const std::wstring workingFolder = runtime::Utf16(folder);
    // Wine, short of time to start a process while others start (several
    // saves at once on a loaded machine), now and then fails the call with
    // ERROR_INTERNAL_ERROR: a few more tries then.
    DWORD error = ERROR_SUCCESS;
    // The pauses before tries two to five are 100, 200, 300 and 400 ms, so one second in all. Any
    // other error ends the loop at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            ::Sleep(100 * attempt);
        // With no application name given, Windows takes the program from the start of the command
        // line, which must be a writable buffer. Handles are inherited only when capturing.
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, captureOutput, DETACHED_PROCESS, nullptr,
                             folder.empty() ? nullptr : workingFolder.c_str(), &startup, &native_->process)) {
            // Clears the error of an earlier try, or a late success would still throw below.
            error = ERROR_SUCCESS;
            break;
        }
        error = ::GetLastError();
        if (error != ERROR_INTERNAL_ERROR)
            break;
    }
    // The child has its own copies; closed here, no later child inherits them.
    if (captureOutput) {
        ::CloseHandle(startup.hStdOutput);
        ::CloseHandle(startup.hStdError);
    }
    if (error != ERROR_SUCCESS)
        throw std::runtime_error("cannot start " + runtime::Utf8(programAndArguments.at(0)) + ": "
                                 + std::to_string(error));
}

ChildProcess::~ChildProcess()
{
    // Must come first: it needs the process handle, and closing handles does not end a process.
    Kill();
    ::CloseHandle(native_->process.hThread);
    ::CloseHandle(native_->process.hProcess);
    if (!native_->outPath.empty()) {
        ::DeleteFileW(native_->outPath.c_str());
        ::DeleteFileW(native_->errPath.c_str());
    }
}

// Can be called again after the end, as the handle stays open. Codes above INT_MAX turn negative:
// 0xC0000005 comes back as -1073741819.
int ChildProcess::Wait()
{
    ::WaitForSingleObject(native_->process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(native_->process.hProcess, &code);
    return static_cast<int>(code);
}

unsigned long ChildProcess::Id() const
{
    return native_->process.dwProcessId;
}

bool ChildProcess::Running() const
{
    // A zero timeout only polls: the handle is signalled once the process has ended.
    return ::WaitForSingleObject(native_->process.hProcess, 0) == WAIT_TIMEOUT;
}

// Leaves a process that has already ended alone. TerminateProcess may return before the process is
// gone, hence the wait after it.
void ChildProcess::Kill()
{
    if (Running()) {
        ::TerminateProcess(native_->process.hProcess, 99);
        ::WaitForSingleObject(native_->process.hProcess, INFINITE);
    }
}

// Reads the file afresh at each call; the text is complete only once the child has ended.
std::string ChildProcess::Out() const
{
    return TextOf(native_->outPath);
}

std::string ChildProcess::Err() const
{
    return TextOf(native_->errPath);
}

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments, const std::string &folder)
{
    ChildProcess child(program, arguments, /*captureOutput=*/true, folder);
    const int exitCode = child.Wait();
    // The result is built before child is destroyed, which deletes the files.
    return {exitCode, child.Out(), child.Err()};
}

namespace {

constexpr int kMessageBoxText = 0xFFFF; // the static that MessageBox puts its text in
constexpr DWORD kPatienceMs = 10000;

struct WindowsOfProcess {
    DWORD processId;
    HWND form = nullptr;
    HWND box = nullptr;
};

// Called by EnumWindows for each top-level window; TRUE keeps the enumeration going. "#32770" is
// the system's dialog class, which message boxes have, so any visible dialog of the process counts
// as the box. Where several match, the last one seen stays.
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
    // Longer texts are cut to 1023 characters and the closing null.
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return runtime::Utf8(text);
}

} // namespace

std::string WhatTheWindowShows(const std::string &program, const std::vector<std::string> &arguments,
                               const std::string &folder)
{
    return WhatTheWindowShows(Wide(program, arguments), folder);
}

std::string WhatTheWindowShows(const std::vector<std::wstring> &programAndArguments, const std::string &folder)
{
    ChildProcess process(programAndArguments, /*captureOutput=*/false, folder);
    std::string shown = "nothing";
    const DWORD start = ::GetTickCount();
    WindowsOfProcess windows{process.Id()};
    while (::GetTickCount() - start < kPatienceMs) {
        ::Sleep(20);
        if (!process.Running()) {
            shown = "exit " + std::to_string(process.Wait());
            break;
        }
        windows = {process.Id()};
        ::EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&windows));
        if (windows.box) {
            shown = "message: " + TextOf(::GetDlgItem(windows.box, kMessageBoxText));
            break;
        }
        if (const HWND button =
                ::FindWindowExW(windows.form, nullptr, L"Button", runtime::Utf16(SaveSkyPaletteCaption).c_str());
            windows.form && button && ::IsWindowEnabled(button)) {
            shown = "unlocked";
            break;
        }
    }
    // Closed as a user would: OK on the box, then the window's close button.
    if (windows.box)
        ::PostMessageA(windows.box, WM_COMMAND, IDOK, 0);
    for (DWORD waited = 0; process.Running() && waited < 2 * kPatienceMs; waited += 20) {
        if (windows.form)
            ::PostMessageA(windows.form, WM_CLOSE, 0, 0);
        ::Sleep(20);
    }
    if (process.Running())
        shown += " (and it would not close)"; // ended when process goes
    return shown;
}

} // namespace quillfen::testing
