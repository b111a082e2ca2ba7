#include "test_support.h"

#include <windows.h>

namespace quillfen::testing {

std::vector<SystemErrorShown> SystemErrorsAsShown()
{
    return {
        {ERROR_FILE_NOT_FOUND, "2 File not found"},
        {ERROR_PATH_NOT_FOUND, "3 Invalid filename"},
        {ERROR_TOO_MANY_OPEN_FILES, "4 Too many open files"},
        {ERROR_ACCESS_DENIED, "5 File access denied"},
        {ERROR_DISK_FULL, "101 Disk full"},
        {ERROR_HANDLE_DISK_FULL, "101 Disk full"},
        {ERROR_CRC, "23 I/O error 23"},
    };
}

} // namespace quillfen::testing
