#pragma once

#include "core/palette_bytes.h"

#include <string>

namespace quillfen {

// The palette that was last loaded in full. All zeros until then.
extern Palette SourcePalette;
// The palette for the sky texture, rebuilt from SourcePalette for every save.
extern Palette SkyPalette;

// Checks that the file at path is a palette file and reads it into
// SourcePalette. Never throws; the file is closed again when it returns. Any
// result but Loaded leaves SourcePalette as it was.
PaletteLoadResult LoadPalette(const std::string &path);

// SkyPalette[i] = SourcePalette[(i + SkyShift) mod 256].
void BuildSkyPalette() noexcept;

// Writes SkyPalette to SaveTargetName(chosenName), replacing any file of
// that name. Throws runtime::EInOutError on failure, and then leaves an
// existing file of that name as it was.
void SaveSkyPalette(const std::string &chosenName);

} // namespace quillfen
