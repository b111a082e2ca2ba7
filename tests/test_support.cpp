#include "test_support.h"

#include "runtime/inout_error.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace quillfen::testing {

PaletteEntry NumberedEntry(std::size_t k)
{
    const auto b = static_cast<unsigned char>(k);
    return {{std::byte{b}, std::byte(0xFF - b), std::byte(b ^ 0x5A), std::byte{0xA5}}};
}

Bytes NumberedPaletteBytes()
{
    Bytes bytes;
    for (std::size_t k = 0; k < PaletteEntryCount; ++k)
        for (std::byte b : NumberedEntry(k).bytes)
            bytes.push_back(b);
    return bytes;
}

Bytes Filled(std::size_t size, unsigned char value)
{
    return Bytes(size, std::byte{value});
}

void WriteBytes(const std::filesystem::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

Bytes ReadBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    Bytes bytes;
    for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it)
        bytes.push_back(static_cast<std::byte>(*it));
    return bytes;
}

TempFolder::TempFolder()
{
    std::mt19937_64 random{std::random_device{}()};
    do
        path_ = std::filesystem::temp_directory_path() / ("quillfen-test-" + std::to_string(random()));
    while (!std::filesystem::create_directory(path_));
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path PathFromUtf8(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path &path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::string TempFolder::operator/(const std::string &name) const
{
    return Utf8Of(path_ / PathFromUtf8(name));
}

std::set<std::string> NamesIn(const std::filesystem::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string SaveOutcome(const std::string &chosenName)
{
    try {
        SaveSkyPalette(chosenName);
        return "ok";
    } catch (const runtime::EInOutError &error) {
        return std::to_string(error.ErrorCode()) + " " + error.what();
    }
}

void ExpectEachSaveFailureLosesNothing(const TempFolder &folder, std::span<const SaveStepFailure> failures)
{
    const Bytes earlier = Filled(PaletteFileSize, 0x11);
    for (const SaveStepFailure &failure : failures) {
        SCOPED_TRACE(failure.expected + " from call " + std::to_string(static_cast<int>(failure.call)));
        WriteBytes(folder / "pal0-sky.dat", earlier);
        {
            runtime::ScopedFault fault({.call = failure.call, .osError = failure.osError});
            EXPECT_EQ(SaveOutcome(folder / "pal0-sky"), failure.expected);
        }
        EXPECT_EQ(ReadBytes(folder / "pal0-sky.dat"), earlier);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
    }
}

} // namespace quillfen::testing
