#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace quillfen::runtime {

// Codes of the I/O errors that the run time names itself. Every other code is
// an operating system's own error code, shown as a number.
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kFileAccessDenied = 5;
inline constexpr int kReadBeyondEof = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kInvalidNumericInput = 106;

// What the window's dialogs and the page say of a name that no file can
// have, or that cannot be passed on exactly: the Windows save dialog's words.
inline constexpr std::string_view InvalidNameMessage = "The name chosen is not a valid file name.";

// The user-facing text for an I/O error code: "File access denied",
// "I/O error 1005", ...
std::string InOutErrorMessage(int code);

// An error's message as the user is shown it: with a full stop added when
// its last character sorts after "." (letters and digits do, and so do ":"
// and "?"), so "File access denied" reads "File access denied.".
std::string WithFullStop(std::string message);

// An error as the window, quillfen-cli and the page show it: its message
// with that full stop, "File access denied.".
std::string ShownMessage(const std::exception &error);

// An I/O operation that failed. It carries the code and its message, and
// the system's own error where one led to it, since one code stands for
// several of those (3 for both ENOENT and ENOTDIR, say).
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(int code, std::error_code systemError = {});

    int ErrorCode() const noexcept { return code_; }
    // GetLastError() in std::system_category() on Windows, errno in
    // std::generic_category() on POSIX; empty when the run time found the
    // fault itself (a short write).
    const std::error_code &SystemError() const noexcept { return systemError_; }

private:
    int code_;
    std::error_code systemError_;
};

} // namespace quillfen::runtime
