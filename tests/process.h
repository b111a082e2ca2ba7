#pragma once

#include <string>
#include <vector>

namespace quillfen::testing {

struct ProgramRun {
    int exitCode = -1;
    std::string out; // standard output, with "\r\n" read as "\n"
    std::string err; // standard error, likewise
};

// Runs a program to its end with the given arguments and no input.
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments);

} // namespace quillfen::testing
