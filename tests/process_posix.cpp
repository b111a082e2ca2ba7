/*
 * Runs a program with fork and execv and collects its exit code and output. The child writes into
 * two unnamed temporary files, read only after it has ended, so it can write any amount without
 * waiting for a reader. The window check is such a run too, with the answer taken from the first
 * line printed.
 */
#include "process.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillfen::testing {

namespace {
std::string ReadAll(std::FILE *file)
{
    std::string text;
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
    // position now lies past the output.
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        if (c != '\r')
            text += static_cast<char>(c);
    return text;
}
} // namespace

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments, const std::string &folder)
{
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    if (!out || !err)
        throw std::runtime_error("no temporary files");

    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(err), STDERR_FILENO);
        // Before execv, so a relative program path is looked up from folder. _exit leaves the
        // stdio buffers copied from the parent unflushed.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);

    ProgramRun run;
    // A child ended by a signal has no exit code and gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

std::string WhatTheWindowShows(const std::string &program, const std::vector<std::string> &arguments,
                               const std::string &folder)
{
    // Qt's offscreen platform: no display needed.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The child inherits the variable from our own environment.
    const ProgramRun run = RunProgram(program, arguments, folder);
    ::unsetenv("QT_QPA_PLATFORM");
    if (run.exitCode != 0)
        return "exit " + std::to_string(run.exitCode) + ": " + run.err;
    return run.out.substr(0, run.out.find('\n'));
}

} // namespace quillfen::testing
