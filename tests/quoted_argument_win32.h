#pragma once

#include <cstddef>
#include <string>

namespace quillfen::testing {

// One argument quoted so that the C run time splits a command line into it
// again, whatever quotes and backslashes it holds.
inline std::wstring QuotedArgument(const std::wstring &argument)
{

    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L'"';
}

} // namespace quillfen::testing
