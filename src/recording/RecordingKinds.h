// The three kinds of recording file, each the same few steps on its own kind
// of file: JPEG pictures back to back, length-prefixed Motion-JPEG (".mjp"),
// and AVI through the process's one writer. Which part to write, its name and
// what the user is told are the recorder's; a kind only writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "recording/RecordingState.h"

namespace npk {

class TRecordingKind {
 public:
  virtual ~TRecordingKind() = default;

  // A part of this kind is open for this recorder.
  virtual bool IsOpen() const = 0;
  // The file the open part writes to.
  virtual std::string FilePath() const = 0;
  // Creates the part's file at place.path, a new file beneath place.folder.
  // False with the reason when it cannot.
  virtual bool Create(const TFilePlace& place, std::string& error) = 0;
  // Appends one picture; text is what an AVI keeps beside it. False with the
  // reason (empty when there is nothing to tell) when it failed; only complete
  // pictures stay in the file.
  virtual bool Write(std::span<const uint8_t> picture, const std::string& text, std::string& error) = 0;
  // Makes the open file readable as it stands, before the next close.
  virtual void Refresh() = 0;
  // Closes the open part. failure: "cannot write PATH: REASON" when the last
  // write to disk failed.
  virtual void Close(std::string& failure) = 0;
};

// The raw kinds: the recording state's DownloadStream, one picture after
// another, each behind its record header.
class TRawRecordingKind : public TRecordingKind {
 public:
  explicit TRawRecordingKind(TRecordingState& state) : state_(state) {}
  bool IsOpen() const override;
  std::string FilePath() const override;
  bool Create(const TFilePlace& place, std::string& error) override;
  bool Write(std::span<const uint8_t> picture, const std::string& text, std::string& error) override;
  void Refresh() override {}
  void Close(std::string& failure) override;

 protected:
  // The bytes in front of a picture of `size` bytes, in head; their number.
  virtual size_t RecordHeader(size_t size, std::array<uint8_t, 6>& head) const = 0;

 private:
  TRecordingState& state_;
};

// JPEG pictures back to back, as the stream sent them.
class TJpegSequenceKind final : public TRawRecordingKind {
 public:
  using TRawRecordingKind::TRawRecordingKind;

 protected:
  size_t RecordHeader(size_t, std::array<uint8_t, 6>&) const override { return 0; }
};

// ".mjp": each picture behind its length (MjpRecordHeader).
class TMjpKind final : public TRawRecordingKind {
 public:
  using TRawRecordingKind::TRawRecordingKind;

 protected:
  size_t RecordHeader(size_t size, std::array<uint8_t, 6>& head) const override;
};

// AVI through the process's one writer (ProcessAvi), which splits a file
// at 1 GiB by itself and refreshes its header once a second.
class TAviKind final : public TRecordingKind {
 public:
  explicit TAviKind(const void* owner) : owner_(owner) {}
  bool IsOpen() const override;
  std::string FilePath() const override;
  bool Create(const TFilePlace& place, std::string& error) override;
  bool Write(std::span<const uint8_t> picture, const std::string& text, std::string& error) override;
  void Refresh() override;
  void Close(std::string& failure) override;

  // Another control of the process has the one AVI file open.
  bool InUseElsewhere() const;
  // Pictures in the open (or last closed) file.
  uint32_t Frames() const;

 private:
  const void* owner_;
};

}  // namespace npk
