#include "runtime/arguments.h"
#include "runtime/wide_text.h"

#include <windows.h>

namespace quillfen::runtime {

// Split here rather than by CommandLineToArgvW, whose shell32 would make
// every start of quillfen-cli load much of the shell.
std::vector<std::wstring> detail::SplitCommandLine(std::wstring_view line)
{
    std::vector<std::wstring> arguments;
    std::size_t at = 0;
    const auto blank = [&] { return at < line.size() && (line[at] == L' ' || line[at] == L'\t'); };

    // The program's name: up to a blank, or between quotes, with no escapes.
    std::wstring name;
    for (bool quoted = false; at < line.size() && (quoted || !blank()); ++at) {
        if (line[at] == L'"')
            quoted = !quoted;
        else
            name += line[at];
    }
    arguments.push_back(std::move(name));

    for (;;) {
        while (blank())
            ++at;
        if (at == line.size())
            return arguments;
        std::wstring argument;
        for (bool quoted = false; at < line.size() && (quoted || !blank());) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == L'\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == L'"') {
                // 2n backslashes and a quote: n backslashes, and the quote
                // opens or closes; 2n + 1: n backslashes and a quote.
                argument.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    argument += L'"';
                } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument += L'"'; // "" inside quotes: one quote
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                argument.append(backslashes, L'\\');
                if (at < line.size() && (quoted || !blank()))
                    argument += line[at++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

std::vector<std::string> ProgramArguments(int, char *[])
{
    const std::vector<std::wstring> wide = detail::SplitCommandLine(::GetCommandLineW());
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < wide.size(); ++i)
        arguments.push_back(Utf8(wide[i]));
    return arguments;
}

} // namespace quillfen::runtime
