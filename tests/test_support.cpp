#include "test_support.h"

#include "runtime/inout_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

Bytes SkyBytesOf(const Bytes &source)
{
    Bytes sky(source.begin() + 112 * 4, source.end());
    sky.insert(sky.end(), source.begin(), source.begin() + 112 * 4);
    return sky;
}

namespace {
// Entry k of bytes in hex, "--" for bytes beyond their end.
std::string EntryInHex(const Bytes &bytes, std::size_t k)
{
    char text[16] = "";
    for (std::size_t i = 4 * k; i < 4 * k + 4; ++i) {
        char hex[4] = "--";
        if (i < bytes.size())
            std::snprintf(hex, sizeof hex, "%02x", std::to_integer<unsigned>(bytes[i]));
        std::strcat(text, i == 4 * k ? "" : " ");
        std::strcat(text, hex);
    }
    return text;
}
} // namespace

::testing::AssertionResult SamePalette(const char *actualText, const char *expectedText, const Bytes &actual,
                                       const Bytes &expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto first = static_cast<std::size_t>(differ.first - actual.begin());
    const std::size_t entry = first / 4;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << actualText << " (" << actual.size() << " bytes) differs from " << expectedText << " (" << expected.size()
            << " bytes) first at entry " << entry << ":\n";
    for (std::size_t k = entry < 2 ? 0 : entry - 2; k <= entry + 2 && 4 * k < std::max(actual.size(), expected.size());
         ++k)
        failure << (k == entry ? "> " : "  ") << "entry " << k << ": " << EntryInHex(actual, k) << "  expected "
                << EntryInHex(expected, k) << "\n";
    return failure;
}

::testing::AssertionResult SamePalette(const char *actualText, const char *expectedText, const Palette &actual,
                                       const Palette &expected)
{
    const auto bytesOf = [](const Palette &palette) {
        const auto bytes = std::as_bytes(std::span(palette));
        return Bytes(bytes.begin(), bytes.end());
    };
    return SamePalette(actualText, expectedText, bytesOf(actual), bytesOf(expected));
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
        EXPECT_SAME_PALETTE(ReadBytes(folder / "pal0-sky.dat"), earlier);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"pal0-sky.dat"});
    }
}

} // namespace quillfen::testing

void quillfen::runtime::PrintTo(const SeamCall &call, std::ostream *out)
{
    static const char *const names[] = {"Open",  "Resolve",     "Inspect",       "FileSystem", "Lease", "Size",
                                        "Read",  "Access",      "CreateUnnamed", "Create",     "Write", "Keep",
                                        "Flush", "FlushFolder", "Rename",        "Remove",     "Close"};
    static_assert(std::size(names) == static_cast<std::size_t>(FileCall::Close) + 1);
    *out << names[static_cast<std::size_t>(call.call)] << " 0x" << std::hex << call.argument << std::dec;
    if (call.time != 0)
        *out << " at " << call.time;
}
