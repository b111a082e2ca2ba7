// The window program's own command line, as a shell runs it: what it
// prints and how it ends, with Qt's options and without a display.

#include "process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quillfen {
namespace {

using testing::RunProgram;

const std::string kUsage = "Usage: quillfen [FILE]\n";
const std::string kNoDisplay = "quillfen: there is no display to show the window on\n";

// Each run chooses its own display: none, a Qt platform by name, or an X
// display.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const char *platform, const char *x11Display)
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
        if (platform)
            ::setenv("QT_QPA_PLATFORM", platform, 1);
        if (x11Display)
            ::setenv("DISPLAY", x11Display, 1);
    }
    ~ScopedDisplay()
    {
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("DISPLAY");
    }
};

// The rest of the command line is read as quillfen-cli reads it
// (command_line_test.cpp); here, what only the Qt window has.
TEST(QuillfenTest, QtOptionsAndAMissingDisplay)
{
    const struct {
        std::vector<std::string> arguments;
        const char *platform; // QT_QPA_PLATFORM, if any
        int exitCode;
        std::string outStart, err;
        bool errInPart = false; // err is only part of what it says
        bool watched = false;   // run with a watcher that closes the window it shows
        const char *x11Display = nullptr;
    } cases[] = {
        // Help and version need no display; the help names Qt's options
        // wherever it was asked for.
        {{"--help"}, nullptr, 0, kUsage + "\n", ""},
        {{"pal0-1.dat", "--help"}, nullptr, 0, kUsage + "\n", ""},
        {{"-platform", "offscreen", "--help"}, nullptr, 0, kUsage + "\n", ""},
        // Qt's own options are not taken for ours.
        {{"-platform", "offscreen", "--version"}, nullptr, 0, "quillfen " QUILLFEN_VERSION "\n", ""},
        {{"-platform", "offscreen", "-x"}, nullptr, 2, "", "quillfen: unknown option -x\n" + kUsage},
        // A platform chosen, in either spelling, is a display to show on.
        {{"-platform", "offscreen", "pal0-missing.dat"}, nullptr, 0, "message: Cannot Open Palette\n", "", true, true},
        {{"--platform", "offscreen", "pal0-missing.dat"}, nullptr, 0, "message: Cannot Open Palette\n", "", true, true},
        // Wrong usage is told apart from a missing display.
        {{"--frobnicate"}, nullptr, 2, "", "quillfen: unknown option --frobnicate\n" + kUsage},
        // One line, where Qt would abort with many; after "--", "-platform"
        // is a palette's name.
        {{}, nullptr, 1, "", kNoDisplay},
        {{"pal0-1.dat"}, nullptr, 1, "", kNoDisplay},
        {{"--", "-platform", "offscreen"}, nullptr, 2, "", kUsage},
        {{"--", "-platform"}, nullptr, 1, "", kNoDisplay},
        // A platform that cannot start: Qt says why.
        {{}, "nonesuch", 1, "", "Could not find the Qt platform plugin \"nonesuch\"", true},
        // A display named where none listens: Qt says why.
        {{}, nullptr, 1, "", "could not connect to display :9999", true, false, ":9999"},
    };
    for (const auto &c : cases) {
        std::string command;
        for (const std::string &argument : c.arguments)
            command += " [" + argument + "]";
        SCOPED_TRACE(command
                     + (c.platform     ? std::string(" on ") + c.platform
                        : c.x11Display ? std::string(" on display ") + c.x11Display
                                       : " without a display"));
        const ScopedDisplay display(c.platform, c.x11Display);
        const testing::ProgramRun run = RunProgram(c.watched ? QUILLFEN_WATCHED : QUILLFEN, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.outStart.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_TRUE(run.out.starts_with(c.outStart)) << run.out;
        }
        if (c.outStart.starts_with(kUsage)) {
            EXPECT_TRUE(run.out.ends_with("\nQt's own options, such as -platform, work too.\n")) << run.out;
        }
        if (c.watched) {
            // The desktop entry's name, by which a Wayland desktop finds its icon.
            EXPECT_NE(
                run.out.find("\ndesktop: " + std::filesystem::path(QUILLFEN_DESKTOP_ENTRY).stem().string() + "\n"),
                std::string::npos)
                << run.out;
        }
        if (c.errInPart) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(kNoDisplay), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
        }
    }
}

// The help in full: what it says of the window, the options and the exit
// statuses is what quillfen(1) says.
TEST(QuillfenTest, TheHelpSaysWhatTheProgramDoes)
{
    const testing::ProgramRun run = RunProgram(QUILLFEN, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kUsage
                           + "\n"
                             "Opens the window that turns a palette into the palette for its sky texture.\n"
                             "FILE, a palette, is opened as if chosen with \"Open Palette\"; a palette can\n"
                             "also be dropped on the window.\n"
                             "\n"
                             "  --help     show this text\n"
                             "  --version  show the version\n"
                             "  --         end of options, for a FILE that starts with \"-\"\n"
                             "\n"
                             "Exit status: 0 when the window is closed, 1 when there is no display to show\n"
                             "it on, 2 for wrong usage.\n"
                             "\n"
                             "Qt's own options, such as -platform, work too.\n");
}

// A name is bytes, which need not be UTF-8: a palette named so at start
// loads from its own name.
TEST(QuillfenTest, APaletteWhoseNameIsNotUtf8OpensAtStart)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "quillfen_test_latin1";
    std::filesystem::create_directories(folder);
    const std::string name = "pal0-\xe9.dat"; // "pal0-é.dat" in Latin-1
    std::ofstream(folder / name, std::ios::binary) << std::string(1024, '\x11');
    EXPECT_EQ(testing::WhatTheWindowShows(QUILLFEN_WATCHED, {name}, folder.string()), "unlocked");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace quillfen
