// quillfen-cli as a script runs it: the real executable, its exit code and
// what it prints.

#include "process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace quillfen {
namespace {

using testing::RunProgram;

const std::string kConverted = "Converted! Now open the Sky Texture with this palette.\n";
const std::string kUsage = "Usage: quillfen-cli PALETTE NAME\n";

TEST(CliTest, ExitCodesAndMessages)
{
    testing::TempFolder folder;
    const std::string good = folder / "pal0-good.dat";
    const std::string wrongSize = folder / "pal0-wrong.dat";
    const std::string missing = folder / "pal0-missing.dat";
    // A palette, then 4 GiB more: cut to 32 bits, its size would pass.
    const std::string huge = folder / "pal0-huge.dat";
    testing::WriteBytes(good, testing::NumberedPaletteBytes());
    testing::WriteBytes(wrongSize, testing::Filled(1000, 0x11));
    testing::WriteBytes(huge, testing::NumberedPaletteBytes());
    std::filesystem::resize_file(testing::PathFromUtf8(huge), (std::uintmax_t{1} << 32) + 1024);
    std::filesystem::create_directory(folder.Path() / "taken.dat");

    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out, err;
    } cases[] = {
        {{good, folder / "pal0-sky"}, 0, kConverted, ""},
        {{"--", good, folder / "-sky"}, 0, kConverted, ""},
        {{wrongSize, folder / "pal0-sky"}, 1, "", "quillfen-cli: " + wrongSize + ": Invalid Palette Size\n"},
        {{huge, folder / "pal0-huge-sky"}, 1, "", "quillfen-cli: " + huge + ": Invalid Palette Size\n"},
        {{missing, folder / "pal0-sky"}, 1, "", "quillfen-cli: " + missing + ": Cannot Open Palette\n"},
        {{good, folder / "no such folder/pal0-sky"},
         1,
         "",
         "quillfen-cli: " + (folder / "no such folder/pal0-sky") + ".dat: Invalid filename.\n"},
        {{good, folder / "taken"}, 1, "", "quillfen-cli: " + (folder / "taken") + ".dat: File access denied.\n"},
        {{}, 2, "", kUsage},
        {{good}, 2, "", kUsage},
        {{good, folder / "a", folder / "b"}, 2, "", kUsage},
        {{"--frobnicate", good, folder / "a"}, 2, "", "quillfen-cli: unknown option --frobnicate\n" + kUsage},
        {{"--version"}, 0, "quillfen-cli " QUILLFEN_VERSION "\n", ""},
        {{good, ""}, 2, "", "quillfen-cli: NAME must end in a file name: \"\"\n" + kUsage},
        {{good, folder / ""},
         2,
         "",
         "quillfen-cli: NAME must end in a file name: \"" + (folder / "") + "\"\n" + kUsage},
    };
    for (const auto &c : cases) {
        std::string command;
        for (const std::string &argument : c.arguments)
            command += " [" + argument + "]";
        SCOPED_TRACE(command);
        const testing::ProgramRun run = RunProgram(QUILLFEN_CLI, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // Only the two good conversions wrote anything.
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"-sky.dat", "pal0-good.dat", "pal0-huge.dat", "pal0-sky.dat",
                                                     "pal0-wrong.dat", "taken.dat"}));
    EXPECT_SAME_PALETTE(testing::ReadBytes(folder.Path() / "pal0-sky.dat"),
                        testing::SkyBytesOf(testing::NumberedPaletteBytes()));
    EXPECT_SAME_PALETTE(testing::ReadBytes(folder.Path() / "-sky.dat"),
                        testing::SkyBytesOf(testing::NumberedPaletteBytes()));
    ASSERT_EQ(LoadPalette(folder / "pal0-sky.dat"), PaletteLoadResult::Loaded);
    EXPECT_EQ(SourcePalette[0], testing::NumberedEntry(112));
    EXPECT_EQ(SourcePalette[255], testing::NumberedEntry(111));
}

TEST(CliTest, HelpSaysWhatItDoes)
{
    const testing::ProgramRun run = RunProgram(QUILLFEN_CLI, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind(kUsage, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\".dat\" is\nalways added"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

} // namespace
} // namespace quillfen
