#include "test_support.h"

#include <cerrno>

namespace quillfen::testing {

std::vector<SystemErrorShown> SystemErrorsAsShown()
{
    return {
        {ENOENT, "3 Invalid filename"},    {ENOTDIR, "3 Invalid filename"},   {ENAMETOOLONG, "3 Invalid filename"},
        {EMFILE, "4 Too many open files"}, {ENFILE, "4 Too many open files"}, {EACCES, "5 File access denied"},
        {EPERM, "5 File access denied"},   {EROFS, "5 File access denied"},   {EISDIR, "5 File access denied"},
        {ENOSPC, "101 Disk full"},         {EDQUOT, "101 Disk full"},         {EFBIG, "101 Disk full"},
        {EIO, "1005 I/O error 1005"}, // 5, which must not pass for "File access denied"
    };
}

} // namespace quillfen::testing
