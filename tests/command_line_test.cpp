// Both programs, quillfen and quillfen-cli, read their command lines by one
// set of rules: the same option lists, run as a shell runs them, end the
// same way. And the window program opens a palette given at start.

#include "process.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace quillfen::testing {
namespace {

struct Program {
    std::string name;
    std::string path;
    std::string usage;
    // Good operands, relative to the folder that it runs in; and others
    // that start with "-": for the window program, one of Qt's own options,
    // which after "--" is a name like any other.
    std::vector<std::string> operands;
    std::vector<std::string> dashedOperands;
};

const Program kPrograms[] = {
    {"quillfen", QUILLFEN, "Usage: quillfen [FILE]\n", {"pal0.dat"}, {"-reverse"}},
    {"quillfen-cli", QUILLFEN_CLI, "Usage: quillfen-cli PALETTE NAME\n", {"pal0.dat", "sky"}, {"-pal0.dat", "-sky"}},
};

enum class Ends { WithHelp, WithVersion, WithUnknownOption, WithUsage, ByRunning };

// Stand-ins in a row's arguments: the program's good operands, the same
// that start with "-", and one more.
const std::string kOperands = "OPERANDS";
const std::string kDashedOperands = "-OPERANDS";
const std::string kExtra = "EXTRA";

TEST(CommandLineTest, BothProgramsAnswerTheSameOptionsAlike)
{
    TempFolder folder;
    WriteBytes(folder.Path() / "pal0.dat", NumberedPaletteBytes());
    WriteBytes(folder.Path() / "-pal0.dat", NumberedPaletteBytes());
    WriteBytes(folder.Path() / "-reverse", NumberedPaletteBytes());
    const struct {
        std::vector<std::string> arguments;
        Ends ends;
        std::string option = {}; // the unknown one
    } cases[] = {
        {{"--help"}, Ends::WithHelp},
        {{"--version"}, Ends::WithVersion},
        // The first of --help, --version and an unknown option decides.
        {{"--help", "--version"}, Ends::WithHelp},
        {{"--version", "--help"}, Ends::WithVersion},
        {{"--help", "-x"}, Ends::WithHelp},
        {{"-x", "--help"}, Ends::WithUnknownOption, "-x"},
        {{"--frobnicate", kOperands}, Ends::WithUnknownOption, "--frobnicate"},
        // Options may follow operands, until "--".
        {{kOperands, "-x"}, Ends::WithUnknownOption, "-x"},
        {{kOperands, "--version"}, Ends::WithVersion},
        {{"--", "--help", kOperands}, Ends::WithUsage},
        {{"--", "--", kOperands}, Ends::WithUsage}, // the second "--" is a name
        {{kOperands, kExtra}, Ends::WithUsage},
        {{"-", kOperands}, Ends::WithUsage}, // "-" alone is a name
        // Names that start with "-", relative, after "--".
        {{"--", kDashedOperands}, Ends::ByRunning},
    };
    for (const Program &program : kPrograms) {
        for (const auto &c : cases) {
            std::vector<std::string> arguments;
            for (const std::string &argument : c.arguments) {
                if (argument == kOperands)
                    arguments.insert(arguments.end(), program.operands.begin(), program.operands.end());
                else if (argument == kDashedOperands)
                    arguments.insert(arguments.end(), program.dashedOperands.begin(), program.dashedOperands.end());
                else
                    arguments.push_back(argument == kExtra ? "pal0-extra.dat" : argument);
            }
            std::string command = program.name;
            for (const std::string &argument : arguments)
                command += " [" + argument + "]";
            SCOPED_TRACE(command);

            if (c.ends == Ends::ByRunning && program.name == "quillfen") {
                EXPECT_EQ(WhatTheWindowShows(QUILLFEN_WATCHED, arguments, Utf8Of(folder.Path())), "unlocked");
                continue;
            }
            const ProgramRun run = RunProgram(program.path, arguments, Utf8Of(folder.Path()));
            switch (c.ends) {
            case Ends::WithHelp:
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_TRUE(run.out.starts_with(program.usage + "\n")) << run.out;
                EXPECT_EQ(run.err, "");
                break;
            case Ends::WithVersion:
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(run.out, program.name + " " QUILLFEN_VERSION "\n");
                EXPECT_EQ(run.err, "");
                break;
            case Ends::WithUnknownOption:
                EXPECT_EQ(run.exitCode, 2);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err, program.name + ": unknown option " + c.option + "\n" + program.usage);
                break;
            case Ends::WithUsage:
                EXPECT_EQ(run.exitCode, 2);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err, program.usage);
                break;
            case Ends::ByRunning:
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(run.out, "Converted! Now open the Sky Texture with this palette.\n");
                break;
            }
        }
    }
    // Only quillfen-cli's run wrote anything.
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"-pal0.dat", "-reverse", "-sky.dat", "pal0.dat"}));
}

// A palette named at start, as a file manager's "Open with" names it, is
// opened in the window: a bad one shows its message, a good one unlocks
// saving. A name in another script reaches it intact, whatever the 8-bit
// code page.
TEST(CommandLineTest, TheWindowProgramOpensAPaletteGivenAtStart)
{
    TempFolder folder;
    const std::string sky = "pal0-\xd0\xbd\xd0\xb5\xd0\xb1\xd0\xbe.dat"; // "pal0-небо.dat"
    WriteBytes(folder.Path() / "pal0-good.dat", NumberedPaletteBytes());
    WriteBytes(folder.Path() / "pal0-short.dat", Filled(1000, 0x11));
    WriteBytes(folder.Path() / PathFromUtf8(sky), NumberedPaletteBytes());
    const struct {
        std::string file;
        std::string shows;
    } cases[] = {
        {"pal0-short.dat", "message: Invalid Palette Size"},
        {"pal0-good.dat", "unlocked"},
        {folder / "pal0-good.dat", "unlocked"},
        {sky, "unlocked"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WhatTheWindowShows(QUILLFEN_WATCHED, {c.file}, Utf8Of(folder.Path())), c.shows) << c.file;
}

} // namespace
} // namespace quillfen::testing
