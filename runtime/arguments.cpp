#include "runtime/arguments.h"

#include <csignal>

// Set by the Windows entry point to the first argument that UTF-8 cannot
// hold exactly (0 for the program's own name); -1 for none.
extern "C" {
int quillfen_inexact_argument = -1;
}

namespace quillfen::runtime {

CommandLineReading ReadProgramCommandLine(const CommandLine &commandLine, int argc, char *argv[])
{
    if (quillfen_inexact_argument >= 0) {
        const std::string program(commandLine.program);
        return {.operands = {},
                .exitCode = 2,
                .out = {},
                .err = program + ": argument " + std::to_string(quillfen_inexact_argument)
                       + " is not valid Unicode text\n"};
    }
    return ReadCommandLine(commandLine, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

void LetWritesToClosedPipesFail()
{
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

CommandLineReading ReadCommandLine(const CommandLine &commandLine, std::span<const std::string> arguments)
{
    const std::string program(commandLine.program);
    const std::string usage(commandLine.usage);
    CommandLineReading reading;
    const auto endWith = [&](int exitCode, std::string out, std::string err) {
        reading.operands.clear();
        reading.exitCode = exitCode;
        reading.out = std::move(out);
        reading.err = std::move(err);
        return reading;
    };
    bool optionsEnded = false;
    for (const std::string &argument : arguments) {
        if (optionsEnded || argument.size() < 2 || argument.front() != '-')
            reading.operands.push_back(argument);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "--help")
            return endWith(0, usage + "\n" + std::string(commandLine.help), "");
        else if (argument == "--version")
            return endWith(0, program + " " + std::string(commandLine.version) + "\n", "");
        else
            return endWith(2, "", program + ": unknown option " + argument + "\n" + usage);
    }
    const std::size_t count = reading.operands.size();
    if (count < commandLine.minOperands || count > commandLine.maxOperands)
        return endWith(2, "", usage);
    return reading;
}

} // namespace quillfen::runtime
