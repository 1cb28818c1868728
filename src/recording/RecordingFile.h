// The file a recording is written to. Every write goes straight to the
// kernel (no buffer of our own), so a process that dies keeps every frame it
// had written; Sync() makes them durable against a system crash as well.
// Every call is checked and reports the errno of a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

namespace npk {

using TBytes = std::span<const uint8_t>;

class TOutputFile {
 public:
  virtual ~TOutputFile() = default;

  // Appends the pieces in order at the end. On failure the file may hold a
  // part of them; Length() says how much.
  virtual bool Append(std::initializer_list<TBytes> pieces) = 0;
  virtual bool WriteAt(int64_t offset, TBytes bytes) = 0;
  virtual bool Truncate(int64_t length) = 0;
  virtual bool Sync() = 0;
  // The file has lost its name (deleted while it was being written).
  virtual bool Removed() = 0;
  // Sync and close; false when either failed. Idempotent.
  virtual bool Close() = 0;

  // The end of the file as far as this object has written it.
  int64_t Length() const { return length_; }
  int Error() const { return error_; }
  // strerror of Error().
  std::string ErrorText() const;

  // Sync() when at least intervalMs have passed since the last one (or since
  // the file was opened).
  bool SyncIfDue(int64_t nowMs, int64_t intervalMs);

 protected:
  int64_t length_ = 0;
  int error_ = 0;
  int64_t lastSyncMs_ = -1;
};

// Where a file is created: `path` lies beneath the user's `folder` (given as
// the folder followed by "/" and the rest), and no link may lead out of the
// folder: the folders between are created beneath it and opened with
// openat2(RESOLVE_BENEATH), or, where the kernel has no openat2, one part at a
// time with O_NOFOLLOW. An empty folder: `path` as the user named it (a tool's
// output).
struct TFilePlace {
  std::string folder, path;
};

// Creates a new file for reading and writing; never one that exists (EEXIST
// for anything of that name, also a link). Null with errno in `error` on
// failure: EXDEV or ELOOP for a link on the way out of the folder.
using TOutputFileFactory = std::function<std::unique_ptr<TOutputFile>(const TFilePlace& place, int& error)>;
std::unique_ptr<TOutputFile> CreatePosixFile(const TFilePlace& place, int& error);
// The factory every recording uses; tests replace it to make failures at
// chosen places.
TOutputFileFactory& OutputFileFactory();
// The reason of a failed creation, as the user is told it.
std::string CreationErrorText(int error);
// Makes the walk use O_NOFOLLOW part by part, as on a kernel without
// openat2 (tests of that way).
void UseNoFollowWalkForTest(bool noFollowWalk);

// Deletes the file at path when it is a regular file (or a link to one).
void RemoveExistingFile(const std::string& path);

// Something of that name exists (a file, a folder, a link, also a dangling
// one): a recording never takes the name, whatever it holds.
bool NameTaken(const std::string& path);

// How often a recording is made durable with Sync(): at most once a second,
// so that sixteen cameras at 25 frames per second do not wait on the disk.
inline constexpr int64_t kRecordingSyncIntervalMs = 1000;

}  // namespace npk
