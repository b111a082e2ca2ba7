#pragma once

#include <array>
#include <cstddef>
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

// The palette that was last loaded in full. All zeros until then.
extern Palette SourcePalette;
// The palette for the sky texture, rebuilt from SourcePalette for every save.
extern Palette SkyPalette;

enum class PaletteLoadResult { Loaded, CannotOpen, InvalidSize, ReadError };

// Checks that the file at path is a palette file and reads it into
// SourcePalette. Never throws; the file is closed again when it returns. Any
// result but Loaded leaves SourcePalette as it was.
PaletteLoadResult LoadPalette(const std::string &path);

// What the user is told once the sky palette has been saved.
inline constexpr std::string_view ConvertedNotice = "Converted! Now open the Sky Texture with this palette.";

// What to tell the user about a failed load; empty for Loaded.
std::string_view LoadFailureMessage(PaletteLoadResult result);

// SkyPalette[i] = SourcePalette[(i + SkyShift) mod 256].
void BuildSkyPalette() noexcept;

// The file that a save to chosenName writes: chosenName followed by ".dat",
// which is always added.
std::string SkyPaletteFileName(const std::string &chosenName);

// Writes SkyPalette to SkyPaletteFileName(chosenName), replacing any file of
// that name. Throws runtime::EInOutError on failure, and then leaves an
// existing file of that name as it was.
void SaveSkyPalette(const std::string &chosenName);

} // namespace quillfen
