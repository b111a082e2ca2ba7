#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillfen::runtime {

// What a program says of its command line, for ReadCommandLine to answer
// --help and --version and to refuse wrong usage.
struct CommandLine {
    std::string_view program; // its name in what it prints
    std::string_view version;
    std::string_view usage; // "Usage: program [FILE]\n"
    std::string_view help;  // printed after the usage by --help
    std::size_t minOperands = 0;
    std::size_t maxOperands = 0;
};

// A command line, read: its operands, or how the program ends at once
// (--help, --version: 0; wrong usage: 2) and what it prints then.
struct CommandLineReading {
    std::vector<std::string> operands;
    std::optional<int> exitCode;
    std::string out; // for standard output
    std::string err; // for standard error
};

// Reads the arguments after the program's name from left to right, as GNU
// programs do: --help or --version answers, an unknown option is wrong
// usage, whichever comes first; "--" ends the options, and "-" alone is an
// operand.
CommandLineReading ReadCommandLine(const CommandLine &commandLine, std::span<const std::string> arguments);

// The same for the arguments after the program's name in main's argv: UTF-8
// on Windows, where the programs start at the C run time's wide entry point
// (wide_entry_win32.c), elsewhere as main got them. An argument that the
// entry point could not give exactly in UTF-8 is wrong usage.
CommandLineReading ReadProgramCommandLine(const CommandLine &commandLine, int argc, char *argv[]);

// For a program that tells a script what it did: a write to a pipe that
// nobody reads any more fails (EPIPE) instead of ending the program with
// SIGPIPE, so that it can say that its output was lost.
void LetWritesToClosedPipesFail();

} // namespace quillfen::runtime
