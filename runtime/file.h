#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quillfen::runtime {

// A file descriptor or a Windows HANDLE; both use -1 for "none".
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// An existing file opened for reading. Other readers may share it; a file
// that someone has open for writing is refused, so that we never read a
// palette that is being rewritten under us. Closed on destruction.
class SharedReadFile {
public:
    // Paths are passed to the operating system byte for byte. Returns nothing
    // when the file cannot be opened: missing, not a regular file, open for
    // writing elsewhere, or refused by the system.
    static std::optional<SharedReadFile> Open(const std::string &path);

    SharedReadFile(SharedReadFile &&other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
    SharedReadFile &operator=(SharedReadFile &&other) noexcept
    {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, kNoHandle);
        }
        return *this;
    }
    SharedReadFile(const SharedReadFile &) = delete;
    SharedReadFile &operator=(const SharedReadFile &) = delete;
    ~SharedReadFile() { Close(); }

    // The file's size in bytes; -1 when the system cannot tell.
    std::int64_t Size();
    // One read request from the start of the file. Returns the count of
    // bytes actually read, 0 on error.
    std::size_t ReadFromStart(std::span<std::byte> into);
    void Close() noexcept;

private:
    explicit SharedReadFile(NativeHandle handle) : handle_(handle) {}
    NativeHandle handle_ = kNoHandle;
};

// Replaces the file at a path as a whole, or not at all. The new contents go
// to a temporary file in the target's folder, which takes the target's name
// only once it is complete and flushed to disk. Until Commit() succeeds, the
// target stays as it was; a replacement that is not committed removes its
// temporary file. Every failure throws EInOutError.
//
// What an in-place rewrite would give is kept: a target that the user may
// not write is refused, the replacement keeps the target's permission bits,
// and a symbolic link stays a link while the file it points to is replaced.
class FileReplacement {
public:
    explicit FileReplacement(const std::string &target);
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;
    ~FileReplacement() { Discard(); }

    // One write request. Returns the count of bytes actually written.
    std::size_t WriteOnce(std::span<const std::byte> data);
    // Flushes the new contents to disk and puts them in the target's place.
    void Commit();

private:
    void Discard() noexcept;

    NativeHandle handle_ = kNoHandle;
    std::string targetPath_; // the file that gets replaced, links resolved
    std::string tempPath_;   // the temporary file's name, once it has one
};

namespace detail {
// A hidden name beside target for its replacement to be written under, one
// that nobody else is likely to use. separators: what ends a folder name.
std::string TemporaryNameFor(const std::string &target, std::string_view separators);
} // namespace detail

} // namespace quillfen::runtime
