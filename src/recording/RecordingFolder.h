// Where a recording may go. The user names the recording folder (the
// settings file's "directory", or the host's command line); a page or a
// script names only a folder beneath it and the file's name, so that no page
// chooses a place among the user's files. Pure text work: the file layer
// (RecordingFile) opens what is placed here so that no link leads out.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace npk {

// The extensions each recorder writes, in the order its refusal names them.
inline constexpr std::array<std::string_view, 3> kJpegRecordingExtensions = {".jpg", ".mjp", ".avi"};
inline constexpr std::array<std::string_view, 2> kRemuxRecordingExtensions = {".mkv", ".mp4"};

// A recording's place: `relative` ("gate/cam.avi": the page's folder and the
// name, without empty parts) beneath the user's `folder`.
struct TRecordingPlace {
  std::string folder, relative;
  std::string Path() const;  // folder + "/" + relative
};

struct TPlacement {
  TRecordingPlace place;
  // Empty, or why the recording is refused: the words after "Download
  // terminated: ".
  std::string refusal;
};

// The parts of a path between its "/"s, without empty ones ("a//b/" is "a", "b").
std::vector<std::string_view> PathParts(std::string_view path);

// Places a page's (or a script's) `directory` and `filename` beneath the
// user's folder. Refused: a control character; an absolute directory or
// file name ("a page records only into the recording folder (FOLDER)"); a
// ".." part; a part or a name that starts with "." (hidden); a name that
// does not end in one of `extensions` (any case).
TPlacement PlaceRecording(std::string_view folder, std::string_view directory, std::string_view filename,
                          std::span<const std::string_view> extensions);

// The same rules for a name still to be generated (from the address, the date
// and the kind): the directory, and the kind's extension.
TPlacement PlaceGeneratedRecording(std::string_view folder, std::string_view directory, std::string_view kind,
                                   std::span<const std::string_view> extensions);

// The settings file's folder as the user wrote it: an empty one is the
// default (defaultFolder), a relative one is taken from currentDirectory,
// and a trailing "/" goes.
std::string UserRecordingFolder(std::string_view fromSettings, std::string_view defaultFolder,
                                std::string_view currentDirectory);

}  // namespace npk
