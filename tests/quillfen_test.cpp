// The window program's own command line, as a shell runs it: what it
// prints and how it ends, with Qt's options and without a display.

#include "process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillfen {
namespace {

using testing::RunProgram;

const std::string kUsage = "Usage: quillfen [FILE]\n";
const std::string kNoDisplay = "quillfen: there is no display to show the window on\n";

// Each run chooses its own display: none, or Qt's offscreen platform.
class ScopedDisplay {
public:
    explicit ScopedDisplay(bool offscreen)
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
        if (offscreen)
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ~ScopedDisplay() { ::unsetenv("QT_QPA_PLATFORM"); }
};

// The rest of the command line is read as quillfen-cli reads it
// (command_line_test.cpp); here, what only the Qt window has.
TEST(QuillfenTest, QtOptionsAndAMissingDisplay)
{
    const struct {
        std::vector<std::string> arguments;
        bool offscreen;
        int exitCode;
        std::string outStart, err;
    } cases[] = {
        // Help and version need no display.
        {{"--help"}, false, 0, kUsage + "\n", ""},
        // Qt's own options are not taken for ours.
        {{"-platform", "offscreen", "--version"}, false, 0, "quillfen " QUILLFEN_VERSION "\n", ""},
        {{"-platform", "offscreen", "-x"}, false, 2, "", "quillfen: unknown option -x\n" + kUsage},
        // Wrong usage is told apart from a missing display.
        {{"--frobnicate"}, false, 2, "", "quillfen: unknown option --frobnicate\n" + kUsage},
        // One line, where Qt would abort with many.
        {{}, false, 1, "", kNoDisplay},
        {{"pal0-1.dat"}, false, 1, "", kNoDisplay},
    };
    for (const auto &c : cases) {
        std::string command;
        for (const std::string &argument : c.arguments)
            command += " [" + argument + "]";
        SCOPED_TRACE(command + (c.offscreen ? " offscreen" : " without a display"));
        const ScopedDisplay display(c.offscreen);
        const testing::ProgramRun run = RunProgram(QUILLFEN, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.outStart.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_TRUE(run.out.starts_with(c.outStart)) << run.out;
        }
        EXPECT_EQ(run.err, c.err);
    }
}

} // namespace
} // namespace quillfen
