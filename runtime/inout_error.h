#pragma once

#include <stdexcept>
#include <string>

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

// The user-facing text for an I/O error code: "File access denied",
// "I/O error 1005", ...
std::string InOutErrorMessage(int code);

// An error's message as the user is shown it: with a full stop added when
// its last character sorts after "." (letters and digits do, and so do ":"
// and "?"), so "File access denied" reads "File access denied.".
std::string WithFullStop(std::string message);

// An I/O operation that failed. It carries the code and its message.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(int code);

    int ErrorCode() const noexcept { return code_; }

private:
    int code_;
};

} // namespace quillfen::runtime
