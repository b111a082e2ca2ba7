#pragma once

namespace quillfen::runtime {

// Codes from errno are shown offset by this, so that no errno value can pass
// for one of the run time's own codes (EIO is 5, like "File access denied").
inline constexpr int kErrnoCodeBase = 1000;

// The I/O error code for an operating system error: errno on POSIX,
// GetLastError() on Windows. This is the one place where they are mapped.
int InOutCodeFromOsError(int osError) noexcept;

} // namespace quillfen::runtime
