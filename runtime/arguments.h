#pragma once

#include <string>
#include <vector>

namespace quillfen::runtime {

// The program's command-line arguments after its name, in UTF-8 where the
// system has wide ones (Windows), so that names in any script arrive
// intact whatever the 8-bit code page; elsewhere as main() got them.
std::vector<std::string> ProgramArguments(int argc, char *argv[]);

} // namespace quillfen::runtime
