// The recordings of RTSP cameras (Matroska, MP4), read through libavformat:
// what they hold, whether they were closed, gaps, and what a cut file kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace npkrec {

// A Matroska (EBML) or MP4 ("ftyp") file by its first bytes.
bool LooksRemuxed(std::span<const uint8_t> head);

// The commands for these files; exit codes as the tool's.
int RemuxedInfo(const std::string& path);
int RemuxedCheck(const std::string& path);

}  // namespace npkrec
