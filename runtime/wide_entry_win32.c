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

static BOOL IsWindowProgram(void)
{
    const BYTE *image = (const BYTE *)GetModuleHandleW(NULL);
    const IMAGE_NT_HEADERS *headers = (const IMAGE_NT_HEADERS *)(image + ((const IMAGE_DOS_HEADER *)image)->e_lfanew);
    return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

/* The window's title, by the window's rule (forms::ApplicationTitleFromPath):
   the executable's name up to its first ".", each letter after the first in
   lower case. */
static void TitleOfProgram(wchar_t *title, size_t size)
{
    static wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(NULL, path, sizeof path / sizeof *path);
    path[length < sizeof path / sizeof *path ? length : 0] = L'\0';
    const wchar_t *name = wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    size_t i = 0;
    for (; i + 1 < size && name[i] && name[i] != L'.'; ++i)
        title[i] = i > 0 && name[i] >= L'A' && name[i] <= L'Z' ? (wchar_t)(name[i] - L'A' + L'a') : name[i];
    title[i] = L'\0';
}

/* Said on standard error; a window program started without one (from
   Explorer or a shortcut) shows it in a message box instead, as it shows
   wrong usage. A console program never does: a script that ran it without
   standard error would wait on the box. */
static void Refuse(const wchar_t *text)
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if ((err && err != INVALID_HANDLE_VALUE) || !IsWindowProgram()) {
        fwprintf(stderr, L"%ls", text);
        return;
    }
    /* Loaded only here, from System32: most starts never need it. */
    typedef int(WINAPI * MessageBoxFunction)(HWND, LPCWSTR, LPCWSTR, UINT);
    const HMODULE user32 = LoadLibraryExW(L"user32.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const MessageBoxFunction messageBox =
        user32 ? (MessageBoxFunction)(void (*)(void))GetProcAddress(user32, "MessageBoxW") : NULL;
    wchar_t title[MAX_PATH];
    TitleOfProgram(title, sizeof title / sizeof *title);
    if (messageBox)
        messageBox(NULL, text, title, MB_OK | MB_ICONERROR);
}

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
            static const wchar_t format[] = L"%ls: argument %d is not valid Unicode text\n";
            const size_t room = wcslen(wideArgv[0]) + sizeof format / sizeof *format + 16;
            wchar_t *text = malloc(room * sizeof *text);
            if (text && swprintf(text, room, format, wideArgv[0], i) > 0)
                Refuse(text);
            return 2;
        }
    }
    return main(argc, argv);
}
