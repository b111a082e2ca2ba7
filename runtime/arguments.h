#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillfen::runtime {

// The program's command-line arguments after its name, in UTF-8 where the
// system has wide ones (Windows), so that names in any script arrive
// intact whatever the 8-bit code page; elsewhere as main() got them.
std::vector<std::string> ProgramArguments(int argc, char *argv[]);

namespace detail {
// Windows: a command line split into its arguments as the C run time
// splits it, the program's name first.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);
} // namespace detail

} // namespace quillfen::runtime
