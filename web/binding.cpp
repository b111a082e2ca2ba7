// The page's way into the palette core: a few C functions that the page calls
// through the WebAssembly module. The page holds no palette and knows neither
// the format nor the rotation; it passes bytes in and takes bytes out.

#include "core/palette_bytes.h"
#include "runtime/inout_error.h"
#include "web/download_name.h"

#include <emscripten/emscripten.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace {

using quillfen::Palette;
using quillfen::PaletteLoadResult;

// One byte more than a palette: enough to tell a longer file from a palette
// without copying all of it in.
std::array<std::byte, quillfen::PaletteFileSize + 1> input;

// The page's own SourcePalette and SkyPalette.
Palette source{};
Palette sky{};

// The name chosen in the save dialog, as the page's UTF-16, copied in by the
// page with its length. A name that file systems take has at most a code
// unit per byte of its file name; one unit more tells a longer name without
// copying all of it in.
std::array<char16_t, quillfen::web::MaxDownloadNameBytes + 1> nameInput;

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

// The buttons' captions, as the window shows them.
EMSCRIPTEN_KEEPALIVE const char *quillfen_open_palette_caption()
{
    return quillfen::OpenPaletteCaption.data();
}

EMSCRIPTEN_KEEPALIVE const char *quillfen_save_sky_palette_caption()
{
    return quillfen::SaveSkyPaletteCaption.data();
}

EMSCRIPTEN_KEEPALIVE const char *quillfen_one_palette_at_a_time()
{
    return quillfen::OnePaletteAtATime.data();
}

EMSCRIPTEN_KEEPALIVE char16_t *quillfen_name_input()
{
    return nameInput.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t quillfen_name_input_capacity()
{
    return nameInput.size();
}

// The file name to download for the first length units of the name input,
// or NULL for a name that cannot be downloaded as it stands: the page then
// shows quillfen_invalid_name_message and downloads nothing.
EMSCRIPTEN_KEEPALIVE const char *quillfen_save_target_name(std::size_t length)
{
    if (length > nameInput.size())
        return nullptr;
    std::optional<std::string> target = quillfen::web::DownloadName(std::u16string_view(nameInput.data(), length));
    if (!target)
        return nullptr;
    saveTarget = std::move(*target);
    return saveTarget.c_str();
}

EMSCRIPTEN_KEEPALIVE const char *quillfen_invalid_name_message()
{
    return quillfen::runtime::InvalidNameMessage.data();
}

// The run time's codes for the failures of a save that the page tells apart
// in the browser's errors.
EMSCRIPTEN_KEEPALIVE int quillfen_file_access_denied()
{
    return quillfen::runtime::kFileAccessDenied;
}

EMSCRIPTEN_KEEPALIVE int quillfen_disk_full()
{
    return quillfen::runtime::kDiskFull;
}

EMSCRIPTEN_KEEPALIVE int quillfen_invalid_filename()
{
    return quillfen::runtime::kInvalidFilename;
}

// What the window shows for a save that failed with the run time's code:
// "File access denied.", "Disk full.", ...
EMSCRIPTEN_KEEPALIVE const char *quillfen_inout_error_message(int code)
{
    inOutErrorMessage = quillfen::runtime::ShownMessage(quillfen::runtime::EInOutError(code));
    return inOutErrorMessage.c_str();
}

} // extern "C"
