#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillfen::testing {

// A program started with CreateProcessW, its arguments (UTF-8) quoted so
// that the C run time splits its command line into them again, and ended
// when this goes if it is still running. Its standard output and error go
// to files where asked for, so that they can be read once it has ended.
class ChildProcess {
public:
    // In folder where one is given, else in ours.
    ChildProcess(const std::string &program, const std::vector<std::string> &arguments, bool captureOutput = false,
                 const std::string &folder = {});
    // The same with the program and its arguments as UTF-16, for names
    // that UTF-8 cannot hold.
    ChildProcess(const std::vector<std::wstring> &programAndArguments, bool captureOutput = false,
                 const std::string &folder = {});
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // The exit code, once it has ended.
    int Wait();
    unsigned long Id() const;
    bool Running() const;
    void Kill();
    // What it wrote, with "\r\n" read as "\n".
    std::string Out() const;
    std::string Err() const;

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

// WhatTheWindowShows (process.h), with the program and its arguments as
// UTF-16.
std::string WhatTheWindowShows(const std::vector<std::wstring> &programAndArguments, const std::string &folder = {});

} // namespace quillfen::testing
