// quillfen-cli: what the window's two buttons do, for build scripts.

#include "core/palette.h"
#include "runtime/arguments.h"
#include "runtime/inout_error.h"
#include "runtime/paths.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view kProgram = "quillfen-cli";
constexpr std::string_view kUsage = "Usage: quillfen-cli PALETTE NAME\n";

const quillfen::runtime::CommandLine kCommandLine = {
    .program = kProgram,
    .version = QUILLFEN_VERSION,
    .usage = kUsage,
    .help =
        "Writes the sky palette for PALETTE to NAME.dat: the same 256 entries, rotated\n"
        "so that entry 112 comes first. PALETTE must be exactly 1024 bytes. \".dat\" is\n"
        "always added to NAME, and an existing NAME.dat is replaced; if the save fails,\n"
        "the earlier file is kept as it was.\n"
        "\n"
        "  --help     show this text\n"
        "  --version  show the version\n"
        "  --         end of options, for names that start with \"-\"\n"
        "\n"
        "Exit status: 0 when converted, 1 when the palette cannot be loaded, the\n"
        "result cannot be saved or standard output cannot be written, 2 for wrong\n"
        "usage.\n",
    .minOperands = 2,
    .maxOperands = 2,
};

constexpr int kConverted = 0;
constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;

// Through stdio rather than iostreams, whose set-up would be a good part of
// what a run costs.
void Print(std::FILE *stream, std::initializer_list<std::string_view> parts)
{
    for (std::string_view part : parts)
        std::fwrite(part.data(), 1, part.size(), stream);
}

int Fail(std::string_view path, std::string_view message)
{
    Print(stderr, {kProgram, ": ", path, ": ", message, "\n"});
    return kFailed;
}

// Standard output written out, or why not: a script that checks the exit
// status must learn that what it was told was lost (a full disk). A program
// started with no standard output at all (EBADF: closed, or none given, as
// from a Windows program's detached start) was told nothing to lose.
std::string StandardOutputLost()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return {};
    const int lost = errno;
    if (lost == EBADF)
        return {};
    return lost ? std::generic_category().message(lost) : "write error";
}

} // namespace

int main(int argc, char *argv[])
{
    quillfen::runtime::LetWritesToClosedPipesFail();
    const quillfen::runtime::CommandLineReading reading =
        quillfen::runtime::ReadProgramCommandLine(kCommandLine, argc, argv);
    if (reading.exitCode) {
        Print(stdout, {reading.out});
        Print(stderr, {reading.err});
        if (const std::string lost = StandardOutputLost(); !lost.empty()) {
            Print(stderr, {kProgram, ": standard output: ", lost, "\n"});
            return kFailed;
        }
        return *reading.exitCode;
    }
    const std::string &palette = reading.operands[0];
    const std::string &name = reading.operands[1];
    // ".dat" alone would be a hidden file that nobody asked for.
    if (quillfen::runtime::FileNameOf(name).empty()) {
        Print(stderr, {kProgram, ": NAME must end in a file name: \"", name, "\"\n", kUsage});
        return kWrongUsage;
    }

    const quillfen::PaletteLoadResult loaded = quillfen::LoadPalette(palette);
    if (loaded != quillfen::PaletteLoadResult::Loaded)
        return Fail(palette, quillfen::LoadFailureMessage(loaded));

    quillfen::BuildSkyPalette();
    try {
        quillfen::SaveSkyPalette(name);
    } catch (const quillfen::runtime::EInOutError &error) {
        return Fail(quillfen::SaveTargetName(name), quillfen::runtime::ShownMessage(error));
    }
    Print(stdout, {quillfen::ConvertedNotice, "\n"});
    if (const std::string lost = StandardOutputLost(); !lost.empty())
        return Fail(quillfen::SaveTargetName(name), "saved, but standard output could not be written: " + lost);
    return kConverted;
}
