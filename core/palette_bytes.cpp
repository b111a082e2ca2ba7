#include "core/palette_bytes.h"

#include <cstring>

namespace quillfen {

std::string_view LoadFailureMessage(PaletteLoadResult result)
{
    switch (result) {
    case PaletteLoadResult::CannotOpen:
        return "Cannot Open Palette";
    case PaletteLoadResult::InvalidSize:
        return "Invalid Palette Size";
    case PaletteLoadResult::ReadError:
        return "Palette Read Error";
    case PaletteLoadResult::Loaded:
        break;
    }
    return {};
}

PaletteLoadResult CheckPaletteSize(std::int64_t size) noexcept
{
    return size == static_cast<std::int64_t>(PaletteFileSize) ? PaletteLoadResult::Loaded
                                                              : PaletteLoadResult::InvalidSize;
}

PaletteLoadResult PaletteFromBytes(std::span<const std::byte> bytes, Palette &palette) noexcept
{
    if (CheckPaletteSize(static_cast<std::int64_t>(bytes.size())) != PaletteLoadResult::Loaded)
        return PaletteLoadResult::InvalidSize;
    std::memcpy(palette.data(), bytes.data(), PaletteFileSize);
    return PaletteLoadResult::Loaded;
}

void BuildSkyPalette(const Palette &source, Palette &sky) noexcept
{
    // Two plain copies: source entries SkyShift.. first, then the ones before.
    constexpr std::size_t kEntry = sizeof(PaletteEntry);
    constexpr std::size_t kFront = PaletteEntryCount - SkyShift;
    std::memcpy(sky.data(), source.data() + SkyShift, kFront * kEntry);
    std::memcpy(sky.data() + kFront, source.data(), SkyShift * kEntry);
}

std::string SaveTargetName(std::string_view chosenName)
{
    std::string target(chosenName);
    target += ".dat";
    return target;
}

} // namespace quillfen
