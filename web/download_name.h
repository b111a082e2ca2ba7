#pragma once

// Which names the page downloads a sky palette under. A browser does not
// refuse a name that it cannot use: it changes it (a/b becomes a_b) or fails
// the download without telling the page. So the page checks the name first
// and downloads only one that every browser keeps as it is.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillfen::web {

// File systems take names of up to 255 bytes (UTF-8 on Linux and macOS, no
// more than 255 UTF-16 units on Windows, which is never more bytes), and
// browsers write a download under the name plus a suffix until it is whole:
// ".crdownload" (Chromium's, the longest), ".part", ".download". Firefox
// ESR 140 on Linux also shortens a name until the download's whole path,
// its folder's included, has at most 250 bytes; the page cannot know the
// folder, so it takes no more than a downloads folder of up to
// MaxDownloadFolderBytes leaves room for.
inline constexpr std::size_t MaxFileNameBytes = 255;
inline constexpr std::size_t DownloadSuffixBytes = std::string_view(".crdownload").size();
inline constexpr std::size_t MaxFirefoxPathBytes = 250;
inline constexpr std::size_t MaxDownloadFolderBytes = 65;
inline constexpr std::size_t MaxDownloadNameBytes = MaxFirefoxPathBytes - MaxDownloadFolderBytes - 1; // the "/"
static_assert(MaxDownloadNameBytes + DownloadSuffixBytes <= MaxFileNameBytes);

// The file name a chosen name (UTF-16, as the page has it) is downloaded
// under, in UTF-8: SaveTargetName's, if the name is one that every browser
// and file system keeps as it is. Empty when not:
// - empty, or an unpaired surrogate;
// - a character that file systems forbid (/ \ : * ? " < > |), one that a
//   browser replaces (% in Firefox, ~ in WebKit), a control or format
//   character (a bidirectional override, a zero-width space), a
//   noncharacter;
// - white space other than the plain and the ideographic space, which
//   Firefox writes as a plain space or drops; two white space characters in
//   a row, which Firefox writes as one;
// - white space or a dot first or last, which is also the whole of "." and
//   "..": browsers drop or replace them;
// - a file name longer than MaxDownloadNameBytes.
std::optional<std::string> DownloadName(std::u16string_view chosen);

} // namespace quillfen::web
