// Reads the metadata that a camera server writes into a frame's JPEG comment:
// the caption, the camera number, the orientation, zones and alarm lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace npk {

struct CommentSettings {
  bool VmdActive = false;
  std::string UtcOffsetSetting;  // minutes; replaces the comment's UTCOFFSET when not empty
  std::string LocaleSetting;     // replaces the comment's LOCALE when not empty
};

// The control's side of a comment, called in the order of the comment's lines.
class CommentSink {
 public:
  virtual ~CommentSink() = default;
  virtual void DrawZone(std::string_view zoneValue) = 0;  // a VMDZONE line while VmdActive
  virtual int TextPanelFor(int frameCamera) = 0;          // panel 1..16 of a TEXT line
  virtual bool StripVisible(int panel) = 0;
  virtual void AddAlarmLine(int panel, std::string text, int number) = 0;
  virtual void MergeAlarmLines(int panel) = 0;  // once, for the panel of the last added line
};

struct CommentResult {
  std::string caption;
  int FrameCamera = 0;  // the camera of the last valid NUMBER line, else the one passed in
  int Angle = 0;        // ANGLE, or 0
};

// Parses the comment text of one frame. frameCamera is the camera of the
// previous frame; it is kept when the comment names no valid number.
CommentResult DecodeCommentText(std::string_view commentText, int frameCamera,
                                const CommentSettings& settings, CommentSink& sink);

// Hexadecimal text to an integer, weights 1, 16, 256 ... from the last
// character. A character that is not a hexadecimal digit adds nothing but
// still takes its place. Arithmetic wraps at 32 bits, as the control's
// integers do, for texts longer than eight digits.
int32_t Hextoint(std::string_view hex);

// The caption's time stamp: "ddmmmyy hh:mm:ss" of date + time + offsetMinutes,
// or empty when a part cannot be read or the result leaves years 1..9999.
// date is day/month/year with "/" (years of one or two digits: 00-49 are
// 2000-2049, 50-99 are 1950-1999); time is h:m:s or h:m with ":".
std::string FormatCommentStamp(std::string_view date, std::string_view time, int64_t offsetMinutes);

// The date and time of FormatCommentStamp, by the same rules, as seconds
// since 1970-01-01 00:00:00; nullopt when a part cannot be read.
std::optional<int64_t> CommentDateTimeSeconds(std::string_view date, std::string_view time);

}  // namespace npk
