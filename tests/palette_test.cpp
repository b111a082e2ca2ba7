// The palette core against real files, on every system we build for.

#include "test_support.h"

#include "core/palette.h"
#include "runtime/fault_injection.h"
#include "runtime/file.h"
#include "runtime/inout_error.h"
#include "runtime/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace quillfen {
namespace {

using testing::Bytes;
using testing::NumberedEntry;
using testing::NumberedPaletteBytes;
using testing::ReadBytes;
using testing::SaveOutcome;
using testing::TempFolder;
using testing::WriteBytes;

Palette PaletteOf(const Bytes &bytes)
{
    Palette palette;
    std::memcpy(palette.data(), bytes.data(), PaletteFileSize);
    return palette;
}

Palette NumberedPalette()
{
    return PaletteOf(NumberedPaletteBytes());
}

class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SourcePalette = {};
        SkyPalette = {};
    }

    TempFolder folder;
};

// ---- Rotation ---------------------------------------------------------------

TEST_F(PaletteTest, SkyPaletteStartsAtEntry112AndWrapsAround)
{
    SourcePalette = NumberedPalette();
    BuildSkyPalette();

    for (std::size_t i = 0; i < PaletteEntryCount; ++i)
        ASSERT_EQ(SkyPalette[i], NumberedEntry((i + 112) % 256)) << "sky entry " << i;
    EXPECT_EQ(SkyPalette.front(), NumberedEntry(112));
    EXPECT_EQ(SkyPalette[143], NumberedEntry(255));
    EXPECT_EQ(SkyPalette[144], NumberedEntry(0));
    EXPECT_EQ(SkyPalette.back(), NumberedEntry(111));
    EXPECT_SAME_PALETTE(SourcePalette, NumberedPalette()) << "the source must not change";
}

TEST_F(PaletteTest, SavedFileHoldsTheRotationByteForByte)
{
    SourcePalette = NumberedPalette();
    BuildSkyPalette();
    ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");

    EXPECT_SAME_PALETTE(ReadBytes(folder.Path() / "pal0-sky.dat"), testing::SkyBytesOf(NumberedPaletteBytes()));
}

TEST_F(PaletteTest, SavesOfOnePaletteAreIdenticalAndLoadAgain)
{
    SourcePalette = NumberedPalette();
    BuildSkyPalette();
    ASSERT_EQ(SaveOutcome(folder / "pal0-first"), "ok");
    BuildSkyPalette();
    ASSERT_EQ(SaveOutcome(folder / "pal0-second"), "ok");
    EXPECT_SAME_PALETTE(ReadBytes(folder.Path() / "pal0-first.dat"), ReadBytes(folder.Path() / "pal0-second.dat"));

    // Rotating the output once more moves every entry on by another 144.
    ASSERT_EQ(LoadPalette(folder / "pal0-first.dat"), PaletteLoadResult::Loaded);
    BuildSkyPalette();
    for (std::size_t j = 0; j < PaletteEntryCount; ++j)
        ASSERT_EQ(SkyPalette[(j + 2 * 144) % 256], NumberedEntry(j)) << "source entry " << j;
}

// ---- Loading ----------------------------------------------------------------

// A size past 32 bits too, whose low 32 bits alone would pass for a
// palette's where a long has 32 bits (Windows). Files are grown without
// writing, so the large one takes no room on a disk that keeps it sparse.
TEST_F(PaletteTest, OnlyFilesOfExactly1024BytesLoad)
{
    constexpr std::uintmax_t k4GiB = std::uintmax_t{1} << 32;
    const struct {
        std::uintmax_t size;
        PaletteLoadResult expected;
    } cases[] = {
        {0, PaletteLoadResult::InvalidSize},
        {1, PaletteLoadResult::InvalidSize},
        {1023, PaletteLoadResult::InvalidSize},
        {1024, PaletteLoadResult::Loaded},
        {1025, PaletteLoadResult::InvalidSize},
        {1100, PaletteLoadResult::InvalidSize},
        {k4GiB + 1024, PaletteLoadResult::InvalidSize},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        SourcePalette = {};
        // Neither the name nor the content matters.
        const std::string path = folder / ("any name " + std::to_string(c.size) + ".bin");
        WriteBytes(path, NumberedPaletteBytes());
        std::filesystem::resize_file(testing::PathFromUtf8(path), c.size);

        EXPECT_EQ(LoadPalette(path), c.expected);
        EXPECT_SAME_PALETTE(SourcePalette, c.expected == PaletteLoadResult::Loaded ? NumberedPalette() : Palette{});
    }
}

TEST_F(PaletteTest, WhatIsNotAFileCannotBeOpened)
{
    std::filesystem::create_directory(folder.Path() / "pal0-folder.dat");
    for (const std::string &path : {folder / "pal0-missing.dat", folder / "no such folder/pal0-1.dat",
                                    folder / "pal0-folder.dat", std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(LoadPalette(path), PaletteLoadResult::CannotOpen);
    }
}

TEST_F(PaletteTest, AFileOpenForWritingIsRefusedAndOneOpenForReadingIsNot)
{
    const std::string path = folder / "pal0-shared.dat";
    WriteBytes(path, NumberedPaletteBytes());
    {
        std::ofstream writer(path, std::ios::binary | std::ios::app);
        ASSERT_TRUE(writer);
        EXPECT_EQ(LoadPalette(path), PaletteLoadResult::CannotOpen);
    }
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(reader);
    EXPECT_EQ(LoadPalette(path), PaletteLoadResult::Loaded);
    EXPECT_SAME_PALETTE(SourcePalette, NumberedPalette());
}

TEST_F(PaletteTest, AFailedLoadKeepsTheLastGoodPalette)
{
    const std::string good = folder / "pal0-a.dat";
    const std::string wrongSize = folder / "pal0-b.dat";
    WriteBytes(good, NumberedPaletteBytes());
    WriteBytes(wrongSize, testing::Filled(1100, 0xEE));
    ASSERT_EQ(LoadPalette(good), PaletteLoadResult::Loaded);
    ASSERT_EQ(LoadPalette(good), PaletteLoadResult::Loaded);
    EXPECT_SAME_PALETTE(SourcePalette, NumberedPalette()) << "loading twice changes nothing";

    EXPECT_EQ(LoadPalette(wrongSize), PaletteLoadResult::InvalidSize);
    EXPECT_SAME_PALETTE(SourcePalette, NumberedPalette());

    WriteBytes(wrongSize, testing::Filled(1024, 0xEE));
    {
        // The single read stops 24 bytes short.
        runtime::ScopedFault shortRead({.call = runtime::FileCall::Read, .byteLimit = 1000});
        EXPECT_EQ(LoadPalette(wrongSize), PaletteLoadResult::ReadError);
    }
    EXPECT_SAME_PALETTE(SourcePalette, NumberedPalette()) << "no bytes of the failed read may remain";
}

TEST_F(PaletteTest, EachFailedLoadHasItsMessage)
{
    EXPECT_EQ(LoadFailureMessage(PaletteLoadResult::CannotOpen), "Cannot Open Palette");
    EXPECT_EQ(LoadFailureMessage(PaletteLoadResult::InvalidSize), "Invalid Palette Size");
    EXPECT_EQ(LoadFailureMessage(PaletteLoadResult::ReadError), "Palette Read Error");
    EXPECT_EQ(LoadFailureMessage(PaletteLoadResult::Loaded), "");
}

// ---- Saving -----------------------------------------------------------------

TEST_F(PaletteTest, DatIsAlwaysAppendedToTheChosenName)
{
    const struct {
        std::string chosen, written;
    } cases[] = {
        {"pal0-sky", "pal0-sky.dat"},
        {"pal0-sky.dat", "pal0-sky.dat.dat"},
        {"Pal0 Sky", "Pal0 Sky.dat"},
        {"sky.", "sky..dat"},
    };
    SourcePalette = NumberedPalette();
    BuildSkyPalette();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        TempFolder target;
        ASSERT_EQ(SaveOutcome(target / c.chosen), "ok");
        EXPECT_EQ(target.Names(), std::set<std::string>{c.written});
        EXPECT_EQ(ReadBytes(target.Path() / c.written).size(), PaletteFileSize);
    }
}

TEST_F(PaletteTest, AnExistingFileIsReplacedWithoutAQuestion)
{
    WriteBytes(folder.Path() / "pal0-sky.dat", testing::Filled(5000, 0x11));
    SourcePalette = NumberedPalette();
    BuildSkyPalette();
    ASSERT_EQ(SaveOutcome(folder / "pal0-sky"), "ok");
    EXPECT_SAME_PALETTE(PaletteOf(ReadBytes(folder.Path() / "pal0-sky.dat")), SkyPalette);
    EXPECT_EQ(ReadBytes(folder.Path() / "pal0-sky.dat").size(), PaletteFileSize);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
}

// A failed save keeps the earlier file byte for byte and leaves no temporary
// file behind.
TEST_F(PaletteTest, AFailedSaveLosesNothing)
{
    const Bytes earlier = testing::Filled(1024, 0x11);
    const struct {
        const char *what;
        std::string chosenName;
        std::optional<runtime::InjectedFault> fault;
        std::string expected;
    } cases[] = {
        {"missing folder", folder / "no such folder/pal0-sky", {}, "3 Invalid filename"},
        {"target is a folder", folder / "pal0-folder", {}, "5 File access denied"},
        {"short write", folder / "pal0-sky",
         runtime::InjectedFault{.call = runtime::FileCall::Write, .byteLimit = 1000}, "101 Disk full"},
        {"nothing written", folder / "pal0-sky",
         runtime::InjectedFault{.call = runtime::FileCall::Write, .byteLimit = 0}, "101 Disk full"},
    };
    std::filesystem::create_directory(folder.Path() / "pal0-folder.dat");
    SourcePalette = NumberedPalette();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(folder.Path() / "pal0-sky.dat", earlier);
        BuildSkyPalette();
        std::optional<runtime::ScopedFault> fault;
        if (c.fault)
            fault.emplace(*c.fault);

        EXPECT_EQ(SaveOutcome(c.chosenName), c.expected);
        fault.reset();
        EXPECT_SAME_PALETTE(ReadBytes(folder.Path() / "pal0-sky.dat"), earlier);
        EXPECT_EQ(folder.Names(), (std::set<std::string>{"pal0-folder.dat", "pal0-sky.dat"}));
    }
}

// A fault forced while another on the same kind of call is in force stands
// in for it only while it lives, whichever of the two ends first.
TEST_F(PaletteTest, AFaultInsideAnotherLastsOnlyAsLongAsItself)
{
    using runtime::FileCall;
    using runtime::InjectedFault;
    SourcePalette = NumberedPalette();
    BuildSkyPalette();
    const std::string target = folder / "pal0-sky";
    std::optional<runtime::ScopedFault> outer(std::in_place, InjectedFault{.call = FileCall::Write, .byteLimit = 1000});
    {
        runtime::ScopedFault inner({.call = FileCall::Write}); // lets writes through
        EXPECT_EQ(SaveOutcome(target), "ok");
    }
    EXPECT_EQ(SaveOutcome(target), "101 Disk full") << "the outer fault holds again";
    {
        runtime::ScopedFault inner({.call = FileCall::Write});
        outer.reset();
        EXPECT_EQ(SaveOutcome(target), "ok");
    }
    EXPECT_EQ(SaveOutcome(target), "ok") << "the outer fault came back after its end";
}

// Two threads may save at once, each to its own name: each draws a
// temporary name of its own, and the seam, which may be forcing a fault or
// recording meanwhile, loses no call of either.
TEST_F(PaletteTest, TwoThreadsMaySaveAtOnce)
{
    // Drawn as fast as they come, from two threads that start each round
    // together, each name followed by a call through the seam, which counts
    // a fault's times and records the calls meanwhile.
    constexpr int kRounds = 200, kDraws = 1000, kFaultTimes = 150000;
    std::vector<std::string> names[2];
    std::atomic<int> started{0}, faulted{0};
    std::vector<runtime::SeamCall> recorded;
    {
        runtime::ScopedFault counted({.call = runtime::FileCall::Create, .times = kFaultTimes});
        runtime::ScopedCallRecord record;
        {
            std::vector<std::jthread> threads;
            for (std::vector<std::string> &drawn : names)
                threads.emplace_back([&] {
                    for (int round = 1; round <= kRounds; ++round) {
                        ++started;
                        while (started < 2 * round)
                            std::this_thread::yield();
                        for (int draw = 0; draw < kDraws; ++draw) {
                            drawn.push_back(runtime::detail::TemporaryName());
                            faulted += runtime::detail::TakeFault(runtime::FileCall::Create).has_value();
                        }
                    }
                });
        }
        recorded = std::move(record.calls);
    }
    std::vector<std::string> all = names[0];
    all.insert(all.end(), names[1].begin(), names[1].end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a name drawn twice";
    EXPECT_EQ(faulted, kFaultTimes);
    EXPECT_EQ(recorded.size(), all.size());

    SourcePalette = NumberedPalette();
    BuildSkyPalette();
    for (const char *name : {"pal0-sky0", "pal0-sky1"})
        ASSERT_EQ(SaveOutcome(folder / name), "ok");
    std::vector<runtime::SeamCall> one; // of a save over a file
    {
        runtime::ScopedCallRecord record;
        ASSERT_EQ(SaveOutcome(folder / "pal0-sky0"), "ok");
        one = record.calls;
    }
    constexpr int kSaves = 100;
    std::atomic<int> failed{0};
    runtime::ScopedCallRecord record;
    {
        std::vector<std::jthread> threads;
        for (const char *name : {"pal0-sky0", "pal0-sky1"})
            threads.emplace_back([&, name] {
                for (int save = 0; save < kSaves; ++save)
                    failed += SaveOutcome(folder / name) != "ok";
            });
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(record.calls.size(), 2 * kSaves * one.size());
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"pal0-sky0.dat", "pal0-sky1.dat"}));
}

// What the user reads when the system refuses a save, for each of its errors
// that the run time names.
TEST_F(PaletteTest, EachSystemErrorIsShownAsTheRunTimeNamesIt)
{
    SourcePalette = NumberedPalette();
    BuildSkyPalette();
    std::vector<testing::SaveStepFailure> failures;
    for (const testing::SystemErrorShown &error : testing::SystemErrorsAsShown())
        failures.push_back({runtime::FileCall::Write, error.osError, error.shown});
    testing::ExpectEachSaveFailureLosesNothing(folder, failures);
}

TEST(InOutErrorTest, MessagesFollowTheRunTimeTable)
{
    const struct {
        int code;
        const char *message;
    } cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {1, "I/O error 1"},
        {32, "I/O error 32"},
        {1005, "I/O error 1005"},
    };
    for (const auto &c : cases) {
        const runtime::EInOutError error(c.code);
        EXPECT_EQ(error.ErrorCode(), c.code);
        EXPECT_STREQ(error.what(), c.message);
    }
}

TEST(InOutErrorTest, AFullStopIsAddedAfterACharacterThatSortsAfterIt)
{
    const struct {
        const char *message;
        const char *shown;
    } cases[] = {
        {"File access denied", "File access denied."},
        {"I/O error 1005", "I/O error 1005."},
        {"Done.", "Done."},
        {"Really?", "Really?."}, // "?" sorts after "."
        {"Wait!", "Wait!"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runtime::WithFullStop(c.message), c.shown) << c.message;
}

// The run time splits paths by hand; the standard library's paths, which
// know this system's rules, say where the split falls. Windows takes "\\"
// and a drive's "C:" too, and a ":" later in a name is no separator.
TEST(PathsTest, PathsSplitAsThisSystemSplitsThem)
{
    for (const std::string path : {"a/b.dat", "/b.dat", "b.dat", "a/b/", "/", "a\\b.dat", "\\b.dat", "C:\\a\\b.dat",
                                   "C:b.dat", "C:\\", "a/x.dat:s", "a\\"}) {
        SCOPED_TRACE(path);
        const std::filesystem::path standard = testing::PathFromUtf8(path);
        EXPECT_EQ(runtime::FileNameOf(path), testing::Utf8Of(standard.filename()));
        EXPECT_EQ(runtime::WithFileName(path, ".t"),
                  testing::Utf8Of(std::filesystem::path(standard).replace_filename(".t")));
    }
}

} // namespace
} // namespace quillfen
