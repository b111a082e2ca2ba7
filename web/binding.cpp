// The page's way into the palette core: a few C functions that the page calls
// through the WebAssembly module. The page holds no palette and knows neither
// the format nor the rotation; it passes bytes in and takes bytes out.

#include "core/palette_bytes.h"
#include "runtime/inout_error.h"

#include <emscripten/emscripten.h>

#include <string>

namespace {

using quillfen::Palette;
using quillfen::PaletteLoadResult;

// One byte more than a palette: enough to tell a longer file from a palette
// without copying all of it in.
std::array<std::byte, quillfen::PaletteFileSize + 1> input;

// The page's own SourcePalette and SkyPalette.
Palette source{};
Palette sky{};

// Hold the last answers of quillfen_save_target_name and
// quillfen_inout_error_message for the page to read.
std::string saveTarget;
std::string inOutErrorMessage;

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::byte *quillfen_input()
{
    return input.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t quillfen_input_capacity()
{
    return input.size();
}

// Takes the first length bytes of the input as a palette file. Any result
// but Loaded keeps the palette loaded before.
EMSCRIPTEN_KEEPALIVE int quillfen_load(std::size_t length)
{
    if (length > input.size())
        return static_cast<int>(PaletteLoadResult::InvalidSize);
    return static_cast<int>(quillfen::PaletteFromBytes(std::span(input.data(), length), source));
}

// The result for a file that the browser could not read.
EMSCRIPTEN_KEEPALIVE int quillfen_cannot_read()
{
    return static_cast<int>(PaletteLoadResult::CannotOpen);
}

// Builds the sky palette of the loaded palette; the page copies its
// PaletteFileSize bytes out.
EMSCRIPTEN_KEEPALIVE const std::byte *quillfen_build_sky_palette()
{
    quillfen::BuildSkyPalette(source, sky);
    return reinterpret_cast<const std::byte *>(sky.data());
}

EMSCRIPTEN_KEEPALIVE std::size_t quillfen_palette_file_size()
{
    return quillfen::PaletteFileSize;
}

// The text to show for a load's result: NULL, which the page reads as "",
// for Loaded.
EMSCRIPTEN_KEEPALIVE const char *quillfen_load_failure_message(int result)
{
    // The texts are literals, so their views end in a NUL.
    return quillfen::LoadFailureMessage(static_cast<PaletteLoadResult>(result)).data();
}

EMSCRIPTEN_KEEPALIVE const char *quillfen_converted_notice()
{
    return quillfen::ConvertedNotice.data();
}

EMSCRIPTEN_KEEPALIVE const char *quillfen_save_target_name(const char *chosenName)
{
    saveTarget = quillfen::SaveTargetName(chosenName);
    return saveTarget.c_str();
}

// What the window shows for a save that failed with the run time's code:
// "File access denied.", "Disk full.", ...
EMSCRIPTEN_KEEPALIVE const char *quillfen_inout_error_message(int code)
{
    inOutErrorMessage = quillfen::runtime::WithFullStop(quillfen::runtime::InOutErrorMessage(code));
    return inOutErrorMessage.c_str();
}

} // extern "C"
