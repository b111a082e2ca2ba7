// quillfen-cli: what the window's two buttons do, for build scripts.

#include "core/palette.h"
#include "runtime/arguments.h"
#include "runtime/file.h"
#include "runtime/inout_error.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kProgram = "quillfen-cli";
constexpr std::string_view kUsage = "Usage: quillfen-cli PALETTE NAME\n";
constexpr std::string_view kHelp =
    "Writes the sky palette for PALETTE to NAME.dat: the same 256 entries, rotated\n"
    "so that entry 112 comes first. PALETTE must be exactly 1024 bytes. \".dat\" is\n"
    "always added to NAME, and an existing NAME.dat is replaced; if the save fails,\n"
    "the earlier file is kept as it was.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --         end of options, for names that start with \"-\"\n"
    "\n"
    "Exit status: 0 when converted, 1 when the palette cannot be loaded or the\n"
    "result cannot be saved, 2 for wrong usage.\n";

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

} // namespace

int main(int argc, char *argv[])
{
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (const std::string &arg : quillfen::runtime::ProgramArguments(argc, argv)) {
        if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
            operands.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            Print(stdout, {kUsage, "\n", kHelp});
            return kConverted;
        } else if (arg == "--version") {
            Print(stdout, {kProgram, " ", QUILLFEN_VERSION, "\n"});
            return kConverted;
        } else {
            Print(stderr, {kProgram, ": unknown option ", arg, "\n", kUsage});
            return kWrongUsage;
        }
    }
    if (operands.size() != 2) {
        Print(stderr, {kUsage});
        return kWrongUsage;
    }
    const std::string &palette = operands[0];
    const std::string &name = operands[1];
    // ".dat" alone would be a hidden file that nobody asked for.
    if (name.empty() || quillfen::runtime::kFolderSeparators.find(name.back()) != std::string_view::npos) {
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
        return Fail(name + ".dat", quillfen::runtime::WithFullStop(error.what()));
    }
    Print(stdout, {quillfen::ConvertedNotice, "\n"});
    return kConverted;
}
