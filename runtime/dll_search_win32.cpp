// Linked into both Windows programs (an object library, so that the linker
// keeps it although nothing calls it): before main, it confines where
// Windows looks for a DLL that is loaded by name to System32.
//
// By default Windows looks in the program's own folder before System32, and
// in the working folder and the PATH after it (for a DLL that this Windows
// lacks). Users run Quillfen.exe from a Downloads folder, where a web page
// may have left a file called comdlg32.dll, and with a palette's folder as
// the working folder; the program would then run that file's code. The
// programs load only Windows' own DLLs, so System32 is the only place to
// look. LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32 (forms/win32) says
// the same for each library that the window loads late.

#include <windows.h>

namespace {

struct RestrictDllSearch {
    RestrictDllSearch() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }
};

const RestrictDllSearch restrictDllSearch;

} // namespace
