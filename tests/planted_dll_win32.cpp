// A DLL that must never be loaded by name: the tests put it where a planted
// DLL would lie, beside the program and in the working folder.

#include <windows.h>

extern "C" __declspec(dllexport) int Planted()
{
    return 1;
}
