#pragma once

#include <string>
#include <string_view>

// Windows' own text is UTF-16 and ours is UTF-8: these convert at the
// boundary, for the wide (...W) calls. Built for Windows only.
namespace quillfen::runtime {

// Empty, with GetLastError() set to ERROR_NO_UNICODE_TRANSLATION, when text
// is not UTF-8: a name must never reach the system changed.
std::wstring Utf16(std::string_view text);
std::string Utf8(std::wstring_view text);

} // namespace quillfen::runtime
