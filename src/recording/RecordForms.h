// The names and record forms of recording files: which kind a file name
// asks for, generated names, the recording path and the record header of a
// length-prefixed Motion-JPEG file. Pure text and byte work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/FormatSettings.h"

namespace npk {

// The lower-cased text after the last "." of a file name (possibly empty);
// "mjp" when the name has no ".".
std::string DownloadKindOf(const std::string& filename);

// A name is generated for an empty or short name (at most 4 characters),
// for "true" in any case and for "*.ext".
bool WantsGeneratedName(const std::string& filename);

// address with "." as "_", cut to its first `limit` characters, then
// "_ddmmyyyy_hhmmss." + kind.
std::string GeneratedFileName(const std::string& address, int32_t limit, const TCivilTime& at,
                              const std::string& kind);

// 1..26 for a..z or A..Z; any other character counts as "C" (3).
int32_t DriveLetterToNumber(char letter);

// The extension of the last path element, from its last "." ("" if none).
std::string FileExtension(const std::string& path);
// The path with its extension replaced (or added).
std::string ChangeFileExtension(const std::string& path, const std::string& extension);

// Part n (n >= 2) of a recording split by size: "name-n.avi" for "name.avi".
std::string SplitPartName(const std::string& path, int part);

// Whether the bytes a stream sent after its last frame hold the multipart
// closing delimiter ("--" boundary "--" on a line of its own, RFC 2046):
// the server ended the stream itself, rather than the connection breaking.
bool EndsWithClosingBoundary(std::span<const uint8_t> tail);

// The record header in front of each frame of a ".mjp" file. Frames below
// 65536 bytes: their length as 2 bytes big-endian. Larger frames, whose length
// does not fit, get the length 0 (which no frame has) and then their length
// as 4 bytes big-endian. Returns the header's size (2 or 6).
inline constexpr size_t kMjpLargeFrame = 65536;
size_t MjpRecordHeader(size_t frameSize, std::array<uint8_t, 6>& header);

}  // namespace npk
