#include "process.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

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

// A file that the child process inherits as one of its standard handles.
struct CapturedOutput {
    std::string path;
    HANDLE handle;

    explicit CapturedOutput(const std::string &name)
    {
        char folder[MAX_PATH];
        ::GetTempPathA(MAX_PATH, folder);
        path = std::string(folder) + name + std::to_string(::GetCurrentProcessId()) + ".txt";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot create " + path);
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

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments)
{
    std::string commandLine = Quoted(program);
    for (const std::string &argument : arguments)
        commandLine += ' ' + Quoted(argument);

    CapturedOutput out("quillfen-out-"), err("quillfen-err-");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = out.handle;
    startup.hStdError = err.handle;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process))
        throw std::runtime_error("cannot start " + program);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    return {static_cast<int>(exitCode), out.Text(), err.Text()};
}

} // namespace quillfen::testing
