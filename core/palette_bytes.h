#pragma once

// The palette format and the sky rotation on bytes in memory, with no file
// access: the desktop programs load and save through it, and the page in the
// browser calls it through its WebAssembly binding.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillfen {

// One palette entry: four bytes that are always copied as a unit and never
// looked into, so each reaches the output exactly as it stood in the input.
struct PaletteEntry {
    std::array<std::byte, 4> bytes;

    friend bool operator==(const PaletteEntry &, const PaletteEntry &) = default;
};
static_assert(sizeof(PaletteEntry) == 4);

// A palette file is its 256 entries back to back, with no header or trailer.
inline constexpr std::size_t PaletteEntryCount = 256;
inline constexpr std::size_t PaletteFileSize = PaletteEntryCount * sizeof(PaletteEntry);
// The sky palette starts at this source entry; the entries before it go last.
inline constexpr std::size_t SkyShift = 112;

using Palette = std::array<PaletteEntry, PaletteEntryCount>;
static_assert(sizeof(Palette) == PaletteFileSize);

enum class PaletteLoadResult { Loaded, CannotOpen, InvalidSize, ReadError };

// The window's two buttons, which its help and the page name too.
inline constexpr std::string_view OpenPaletteCaption = "Open Palette";
inline constexpr std::string_view SaveSkyPaletteCaption = "Transform and Save As";
// What the user is told once the sky palette has been saved.
inline constexpr std::string_view ConvertedNotice = "Converted! Now open the Sky Texture with this palette.";
// What the window and the page say of a drop of several files.
inline constexpr std::string_view OnePaletteAtATime = "Quillfen takes one palette at a time: drop a single file.";

// What to tell the user about a failed load; empty for Loaded.
std::string_view LoadFailureMessage(PaletteLoadResult result);

// Loaded for the size of a palette file, InvalidSize for any other; a size
// that could not be learnt (negative) is not a palette's either. Lets a caller
// refuse a file before reading any of it.
PaletteLoadResult CheckPaletteSize(std::int64_t size) noexcept;

// Checks that bytes are a whole palette file and copies them into palette.
// Any result but Loaded leaves palette as it was.
PaletteLoadResult PaletteFromBytes(std::span<const std::byte> bytes, Palette &palette) noexcept;

// sky[i] = source[(i + SkyShift) mod 256]. sky and source are two palettes,
// not one.
void BuildSkyPalette(const Palette &source, Palette &sky) noexcept;

// The name a sky palette is saved under: the chosen name with ".dat" added,
// always, whatever it ends with.
std::string SaveTargetName(std::string_view chosenName);

} // namespace quillfen
