#include "core/palette.h"

#include "runtime/file.h"
#include "runtime/inout_error.h"

#include <span>

namespace quillfen {

Palette SourcePalette{};
Palette SkyPalette{};

PaletteLoadResult LoadPalette(const std::string &path)
{
    std::optional<runtime::SharedReadFile> file = runtime::SharedReadFile::Open(path);
    if (!file)
        return PaletteLoadResult::CannotOpen;

    if (CheckPaletteSize(file->Size()) != PaletteLoadResult::Loaded)
        return PaletteLoadResult::InvalidSize;

    // Read into a buffer of our own: a read that stops short must not leave
    // SourcePalette half old, half new, for the next save to write out.
    std::array<std::byte, PaletteFileSize> incoming;
    const std::size_t bytesRead = file->ReadFromStart(incoming);
    // A writer that came along meanwhile may have left us half of each version.
    const bool torn = file->WrittenSinceOpen();
    file->Close();
    if (torn)
        return PaletteLoadResult::CannotOpen;
    // The size was right when asked: fewer bytes now is a failed read.
    if (bytesRead != PaletteFileSize)
        return PaletteLoadResult::ReadError;

    return PaletteFromBytes(incoming, SourcePalette);
}

void BuildSkyPalette() noexcept
{
    BuildSkyPalette(SourcePalette, SkyPalette);
}

void SaveSkyPalette(const std::string &chosenName)
{
    runtime::FileReplacement file(SaveTargetName(chosenName));
    // One write request for the whole palette; anything less means the disk
    // took no more.
    if (file.WriteOnce(std::as_bytes(std::span(SkyPalette))) != PaletteFileSize)
        throw runtime::EInOutError(runtime::kDiskFull);
    file.Commit();
}

} // namespace quillfen
