#pragma once

#include "core/palette.h"
#include "runtime/fault_injection.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quillfen::testing {

using Bytes = std::vector<std::byte>;

// Entry k of a numbered palette: its four bytes all differ, and the first
// one is k, so any entry that moves or any byte that turns is caught.
PaletteEntry NumberedEntry(std::size_t k);
// The file bytes of the palette whose entry k is NumberedEntry(k).
Bytes NumberedPaletteBytes();
Bytes Filled(std::size_t size, unsigned char value);
// The sky palette's file bytes for a source palette's: its entries from
// entry 112 on, then those before it. Written out here, not taken from
// the core, so that a wrong shift there cannot agree with it.
Bytes SkyBytesOf(const Bytes &source);

// Compares palettes' bytes (or any bytes, four to an entry) and, where they
// differ, names the first entry that does and shows it with its neighbours
// in hex. Use as EXPECT_SAME_PALETTE(actual, expected).
::testing::AssertionResult SamePalette(const char *actualText, const char *expectedText, const Bytes &actual,
                                       const Bytes &expected);
::testing::AssertionResult SamePalette(const char *actualText, const char *expectedText, const Palette &actual,
                                       const Palette &expected);
#define EXPECT_SAME_PALETTE(actual, expected) EXPECT_PRED_FORMAT2(::quillfen::testing::SamePalette, actual, expected)

// Names as the program has them, in UTF-8, and as the standard library's
// paths, whatever the system's own encoding.
std::filesystem::path PathFromUtf8(const std::string &utf8);
std::string Utf8Of(const std::filesystem::path &path);

// The names of everything in a folder, hidden files included.
std::set<std::string> NamesIn(const std::filesystem::path &folder);

void WriteBytes(const std::filesystem::path &path, const Bytes &bytes);
Bytes ReadBytes(const std::filesystem::path &path);

// A new folder for one test, removed with all it holds when it goes.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    ~TempFolder();

    const std::filesystem::path &Path() const { return path_; }
    // The path of name inside the folder, as the core takes it.
    std::string operator/(const std::string &name) const;
    std::set<std::string> Names() const { return NamesIn(path_); }

private:
    std::filesystem::path path_;
};

// A system call of the save that fails, and what the save must then report.
struct SaveStepFailure {
    runtime::FileCall call;
    int osError;
    std::string expected;
};

// Forces each failure in turn on a save of SkyPalette over an existing file
// in folder, and checks what it reports, that the earlier file is unchanged
// and that no temporary file remains.
void ExpectEachSaveFailureLosesNothing(const TempFolder &folder, std::span<const SaveStepFailure> failures);

// "ok" when the save succeeds, otherwise the error's code and message.
std::string SaveOutcome(const std::string &chosenName);

// Each error of this system that the run time names, and one that it shows
// by number, with what a save that fails with it reports, as SaveOutcome
// gives it (system_errors_*.cpp).
struct SystemErrorShown {
    int osError;
    std::string shown;
};
std::vector<SystemErrorShown> SystemErrorsAsShown();

} // namespace quillfen::testing

namespace quillfen::runtime {
// How gtest shows a call recorded at the fault seam: its kind by name.
void PrintTo(const SeamCall &call, std::ostream *out);
} // namespace quillfen::runtime
