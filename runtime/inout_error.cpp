#include "runtime/inout_error.h"

namespace quillfen::runtime {

std::string InOutErrorMessage(int code)
{
    switch (code) {
    case kFileNotFound:
        return "File not found";
    case kInvalidFilename:
        return "Invalid filename";
    case kTooManyOpenFiles:
        return "Too many open files";
    case kFileAccessDenied:
        return "File access denied";
    case kReadBeyondEof:
        return "Read beyond end of file";
    case kDiskFull:
        return "Disk full";
    case kInvalidNumericInput:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

std::string WithFullStop(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

std::string ShownMessage(const std::exception &error)
{
    return WithFullStop(error.what());
}

EInOutError::EInOutError(int code, std::error_code systemError)
    : std::runtime_error(InOutErrorMessage(code))
    , code_(code)
    , systemError_(systemError)
{
}

} // namespace quillfen::runtime
