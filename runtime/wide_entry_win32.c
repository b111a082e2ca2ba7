/* Where quillfen and quillfen-cli start on Windows, linked with -municode:
   the C run time splits the wide command line, without shell32, and each
   argument reaches main in UTF-8, whatever the 8-bit code page. An argument
   that UTF-8 cannot hold exactly (an unpaired surrogate) is refused rather
   than passed on as another name. In C, since C++ may not call main. */

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <windows.h>

int main(int argc, char **argv);

int wmain(int argc, wchar_t **wideArgv)
{
    char **argv = calloc((size_t)argc + 1, sizeof *argv);
    if (!argv)
        return EXIT_FAILURE;
    for (int i = 0; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wideArgv[i], -1, NULL, 0, NULL, NULL);
        argv[i] = size > 0 ? malloc((size_t)size) : NULL;
        if (!argv[i]
            || WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wideArgv[i], -1, argv[i], size, NULL, NULL) != size) {
            fwprintf(stderr, L"%ls: argument %d is not valid Unicode text\n", wideArgv[0], i);
            return 2;
        }
    }
    return main(argc, argv);
}
