#pragma once

#include <string>
#include <string_view>

// Windows' own text is UTF-16 and ours is UTF-8: these convert at the
// boundary, for the wide (...W) calls. Built for Windows only.
namespace quillfen::runtime {

// Exact, or empty with GetLastError() set to ERROR_NO_UNICODE_TRANSLATION:
// text that is not UTF-8, or UTF-16 with an unpaired surrogate (which a
// Windows name may hold), is refused, since a name must never reach the
// system, or come back from it, changed.
std::wstring Utf16(std::string_view text);
std::string Utf8(std::wstring_view text);

} // namespace quillfen::runtime
