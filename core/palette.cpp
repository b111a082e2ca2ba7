#include "core/palette.h"

#include "runtime/file.h"
#include "runtime/inout_error.h"

#include <cstring>
#include <span>

namespace quillfen {

Palette SourcePalette{};
Palette SkyPalette{};

PaletteLoadResult LoadPalette(const std::string &path)
{
    std::optional<runtime::SharedReadFile> file = runtime::SharedReadFile::Open(path);
    if (!file)
        return PaletteLoadResult::CannotOpen;

    if (file->Size() != static_cast<std::int64_t>(PaletteFileSize))
        return PaletteLoadResult::InvalidSize;

    // Read into a buffer of our own: a read that stops short must not leave
    // SourcePalette half old, half new, for the next save to write out.
    Palette incoming;
    const std::size_t bytesRead = file->ReadFromStart(std::as_writable_bytes(std::span(incoming)));
    // A writer that came along meanwhile may have left us half of each version.
    const bool torn = file->WrittenSinceOpen();
    file->Close();
    if (torn)
        return PaletteLoadResult::CannotOpen;
    if (bytesRead != PaletteFileSize)
        return PaletteLoadResult::ReadError;

    SourcePalette = incoming;
    return PaletteLoadResult::Loaded;
}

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

void BuildSkyPalette() noexcept
{
    // Two plain copies: source entries SkyShift.. first, then the ones before.
    constexpr std::size_t kEntry = sizeof(PaletteEntry);
    constexpr std::size_t kFront = PaletteEntryCount - SkyShift;
    std::memcpy(SkyPalette.data(), SourcePalette.data() + SkyShift, kFront * kEntry);
    std::memcpy(SkyPalette.data() + kFront, SourcePalette.data(), SkyShift * kEntry);
}

std::string SkyPaletteFileName(const std::string &chosenName)
{
    return chosenName + ".dat";
}

void SaveSkyPalette(const std::string &chosenName)
{
    runtime::FileReplacement file(SkyPaletteFileName(chosenName));
    // One write request for the whole palette; anything less means the disk
    // took no more.
    if (file.WriteOnce(std::as_bytes(std::span(SkyPalette))) != PaletteFileSize)
        throw runtime::EInOutError(runtime::kDiskFull);
    file.Commit();
}

} // namespace quillfen
