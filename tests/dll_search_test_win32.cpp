// The programs look for DLLs in System32 alone: a DLL of the name that they
// ask for, left beside them or in the working folder, is never loaded. This
// program is linked as they are, with the restriction made before main.

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

namespace quillfen {
namespace {

struct Library {
    HMODULE module;
    explicit Library(HMODULE loaded) : module(loaded) {}
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    ~Library()
    {
        if (module)
            ::FreeLibrary(module);
    }
};

std::filesystem::path ProgramFolder()
{
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path();
}

TEST(DllSearch, ADllBesideTheProgramIsNotLoadedByName)
{
    const std::wstring name = QUILLFEN_PLANTED_DLL;
    ASSERT_TRUE(std::filesystem::exists(ProgramFolder() / name));
    // Asked for by its bare name, as a program asks for a system DLL...
    const Library byName(::LoadLibraryW(name.c_str()));
    EXPECT_EQ(byName.module, nullptr);
    // ...it is not loaded, though it is there and loads from the program's
    // folder when asked for so. (In this order: a DLL once loaded is found by
    // its name alone.)
    const Library fromProgramFolder(::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR));
    EXPECT_NE(fromProgramFolder.module, nullptr) << ::GetLastError();
}

TEST(DllSearch, ADllInTheWorkingFolderIsNotLoadedByName)
{
    const testing::TempFolder folder;
    const std::filesystem::path planted = folder.Path() / L"quillfen_planted_here.dll";
    std::filesystem::copy_file(ProgramFolder() / QUILLFEN_PLANTED_DLL, planted);
    wchar_t previous[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(planted.parent_path().c_str()));

    const Library byName(::LoadLibraryW(L"quillfen_planted_here.dll"));
    const Library byPath(::LoadLibraryW(planted.c_str()));
    ::SetCurrentDirectoryW(previous);
    EXPECT_EQ(byName.module, nullptr);
    EXPECT_NE(byPath.module, nullptr) << ::GetLastError();
}

} // namespace
} // namespace quillfen
