#pragma once

#include <string>
#include <vector>

namespace quillfen::testing {

struct ProgramRun {
    int exitCode = -1;
    std::string out; // standard output, with "\r\n" read as "\n"
    std::string err; // standard error, likewise
};

// Runs a program to its end with the given arguments and no input, in
// folder where one is given.
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::string &folder = {});

// Starts the window program as a user would, with the given arguments, in
// folder, and says what its window showed at first: "unlocked" once
// "Transform and Save As" is usable, "message: TEXT" for a message box,
// "nothing" when neither came within seconds. The window is then closed.
// On Linux, program is the window program built with a watcher of its
// widgets (start_watcher_qt.cpp), which says so itself; on Windows, the
// program itself, watched from here.
std::string WhatTheWindowShows(const std::string &program, const std::vector<std::string> &arguments,
                               const std::string &folder);

} // namespace quillfen::testing
