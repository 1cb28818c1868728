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

// Creates (or truncates) the file for reading and writing. Null with errno
// in `error` on failure.
using TOutputFileFactory = std::function<std::unique_ptr<TOutputFile>(const std::string& path, int& error)>;
std::unique_ptr<TOutputFile> CreatePosixFile(const std::string& path, int& error);
// The factory every recording uses; tests replace it to make failures at
// chosen places.
TOutputFileFactory& OutputFileFactory();

// Deletes the file at path when it is a regular file (or a link to one).
void RemoveExistingFile(const std::string& path);

// What a recording would find at path: nothing that is a regular file (no
// file, or a directory or device, which creating the file will judge), one of
// our recordings (known by its first bytes), or another file: a user's, which
// a recording never replaces (also one that cannot be read).
enum class TPathHolds { Invalid, Nothing, Recording, OtherFile };
TPathHolds WhatPathHolds(const std::string& path);

// How often a recording is made durable with Sync(): at most once a second,
// so that sixteen cameras at 25 frames per second do not wait on the disk.
inline constexpr int64_t kRecordingSyncIntervalMs = 1000;

}  // namespace npk
