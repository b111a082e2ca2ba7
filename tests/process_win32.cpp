#include "process_win32.h"

#include "process.h"
#include "runtime/wide_text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <windows.h>

namespace quillfen::testing {

namespace {

// Quotes one argument as the C run time splits a command line again.
std::wstring Quoted(const std::wstring &argument)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L'"';
}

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
    PROCESS_INFORMATION process{};
    std::wstring outPath, errPath;
};

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &arguments, bool captureOutput)
    : native_(std::make_unique<Native>())
{
    std::wstring commandLine = Quoted(runtime::Utf16(program));
    for (const std::string &argument : arguments)
        commandLine += L' ' + Quoted(runtime::Utf16(argument));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (captureOutput) {
        native_->outPath = CapturePath(L"out");
        native_->errPath = CapturePath(L"err");
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = InheritedFile(native_->outPath);
        startup.hStdError = InheritedFile(native_->errPath);
    }
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, captureOutput,
                                          DETACHED_PROCESS, nullptr, nullptr, &startup, &native_->process);
    // The child has its own copies; closed here, no later child inherits them.
    if (captureOutput) {
        ::CloseHandle(startup.hStdOutput);
        ::CloseHandle(startup.hStdError);
    }
    if (!started)
        throw std::runtime_error("cannot start " + program + ": " + std::to_string(::GetLastError()));
}

ChildProcess::~ChildProcess()
{
    Kill();
    ::CloseHandle(native_->process.hThread);
    ::CloseHandle(native_->process.hProcess);
    if (!native_->outPath.empty()) {
        ::DeleteFileW(native_->outPath.c_str());
        ::DeleteFileW(native_->errPath.c_str());
    }
}

int ChildProcess::Wait()
{
    ::WaitForSingleObject(native_->process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(native_->process.hProcess, &code);
    return static_cast<int>(code);
}

bool ChildProcess::Running() const
{
    return ::WaitForSingleObject(native_->process.hProcess, 0) == WAIT_TIMEOUT;
}

void ChildProcess::Kill()
{
    if (Running()) {
        ::TerminateProcess(native_->process.hProcess, 99);
        ::WaitForSingleObject(native_->process.hProcess, INFINITE);
    }
}

std::string ChildProcess::Out() const
{
    return TextOf(native_->outPath);
}

std::string ChildProcess::Err() const
{
    return TextOf(native_->errPath);
}

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments)
{
    ChildProcess child(program, arguments, /*captureOutput=*/true);
    const int exitCode = child.Wait();
    return {exitCode, child.Out(), child.Err()};
}

} // namespace quillfen::testing
