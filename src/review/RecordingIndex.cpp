/*
 * Remembers what each file of a directory holds, so that questions about cameras and times are
 * answered from memory. Refresh matches the files with earlier entries by name, size and
 * modification time, scans only those that differ and saves the result. Files that are no
 * recordings get entries too, which spares reading them again while they are unchanged. The
 * queries work on the entries_ of the last completed Refresh and find nothing before it.
 */
#include "review/RecordingIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace npk {

namespace {

// An index larger than this is no index of ours: it is rebuilt.
constexpr std::streamoff kMaxIndexBytes = std::streamoff{256} << 20;
constexpr TWallUs kJoinUs = kUsPerSecond;

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxIndexBytes) return {};
  in.seekg(0);
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), size);
  // A short read counts as no index at all, which leads to a rebuild.
  if (!in) return {};
  return text;
}

// Written beside it and renamed over it: a reader sees the old index or the new one.
bool WriteIndex(const std::string& path, const std::string& text, std::string& error) {
  // The process id keeps two processes from writing the same temporary file; the same directory
  // lets rename replace the index in one step.
  const std::string temp = path + ".new-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the index's name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close may overwrite errno, so the write's or fsync's reason is kept first.
  const int saved = errno;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(ok ? errno : saved);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool Looked(const TIndexEntry& e, const struct stat& st) {
  // Seconds and nanoseconds are joined into one number: 5 s and 20 ns give 5000000020.
  return e.size == st.st_size && e.mtimeNs == int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// Why a file that is no recording is none, from its first bytes.
std::string WhyNotRecording(const std::string& path) {
  uint8_t head[12] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  if (got <= 0) return "empty";
  if (PartKindOfHead(head, static_cast<size_t>(got)) == TPartKind::Invalid) return "not a recording";
  // An empty reason means the head looks like a recording and a full scan is worthwhile.
  return {};
}

}  // namespace

TRecordingIndex::TRecordingIndex(std::string directory, TReaderLimits limits)
    : directory_(std::move(directory)), limits_(limits) {
  if (directory_.empty()) directory_ = ".";
}

TIndexRefresh TRecordingIndex::Refresh(const std::function<void(const std::string&)>& progress) {
  TIndexRefresh r;
  const std::string indexPath = (std::filesystem::path(directory_) / kIndexFileName).string();
  std::vector<TIndexEntry> known = entries_;
  // The saved index is read only when memory holds no entries; later calls go on from entries_.
  if (known.empty()) known = ReadIndexText(ReadSmallFile(indexPath), &r.dropped);
  std::map<std::string, TIndexEntry> byName;
  for (TIndexEntry& e : known) byName.emplace(e.name, std::move(e));

  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // the index itself, exports being written
    names.push_back(name);
  }
  // Returns before entries_ is touched: with half a listing, files still present would count as
  // removed.
  if (ec) {
    r.error = "cannot read " + directory_ + ": " + ec.message();
    return r;
  }
  // The directory's own order is unspecified; sorting keeps entries_ by name.
  std::sort(names.begin(), names.end());

  std::vector<TIndexEntry> fresh;
  bool changed = r.dropped > 0;
  for (const std::string& name : names) {
    const std::string path = (std::filesystem::path(directory_) / name).string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ++r.files;
    const auto it = byName.find(name);
    if (it != byName.end() && Looked(it->second, st)) {
      fresh.push_back(std::move(it->second));
      // Matched names leave the map, so what remains at the end is the files that are gone.
      byName.erase(it);
      ++r.kept;
      continue;
    }
    changed = true;
    ++r.scanned;
    TIndexEntry e;
    e.name = name;
    // Size and time were taken before the scan, so a file that grows meanwhile differs at the next
    // Refresh and is scanned again.
    e.size = st.st_size;
    e.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    e.reason = WhyNotRecording(path);
    if (e.reason.empty()) {
      if (progress) progress(name);
      std::string error;
      if (auto facts = ScanPart(path, limits_, error)) {
        e.recording = true;
        e.part = std::move(*facts);
        // No path is stored; Parts builds it from the directory and the name.
        e.part.path.clear();
        e.part.size = e.size;
        e.part.mtimeNs = e.mtimeNs;
      } else {
        e.reason = error;
        r.problems.push_back(error);
      }
    }
    if (it != byName.end()) byName.erase(it);
    fresh.push_back(std::move(e));
  }
  r.removed = static_cast<int>(byName.size());
  changed = changed || r.removed > 0;
  entries_ = std::move(fresh);
  // Also written when nothing changed but the index file is missing, for instance after an earlier
  // write failed.
  if (changed || ::access(indexPath.c_str(), F_OK) != 0)
    r.written = WriteIndex(indexPath, WriteIndexText(entries_), r.writeError);
  return r;
}

std::vector<std::string> TRecordingIndex::Cameras() const {
  std::set<std::string> names;
  for (const TIndexEntry& e : entries_)
    if (e.recording) names.insert(e.part.camera);
  return {names.begin(), names.end()};
}

std::vector<TPartFacts> TRecordingIndex::Parts(const std::string& camera) const {
  std::vector<TPartFacts> parts;
  for (const TIndexEntry& e : entries_) {
    if (!e.recording || e.part.camera != camera) continue;
    TPartFacts p = e.part;
    p.path = (std::filesystem::path(directory_) / e.name).string();
    parts.push_back(std::move(p));
  }
  // Stable, so parts starting at the same time stay in name order.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const TPartFacts& a, const TPartFacts& b) { return a.startUs < b.startUs; });
  return parts;
}

std::optional<TPartFacts> TRecordingIndex::PartAt(const std::string& camera, TWallUs t) const {
  std::optional<TPartFacts> found;
  for (TPartFacts& p : Parts(camera))
    if (p.startUs <= t && t < p.endUs) found = std::move(p);
  return found;
}

std::vector<TRecordedSpan> TRecordingIndex::Spans(const std::string& camera) const {
  std::vector<TRecordedSpan> spans;
  for (const TPartFacts& p : Parts(camera)) {
    TWallUs from = p.startUs;
    std::vector<TRecordedSpan> pieces;
    // A part from 0 to 100 s with a 5 s gap at 40 s becomes 0 to 40 and 45 to 100.
    for (const TGap& g : p.gaps) {
      pieces.push_back({from, g.at});
      from = g.at + g.lengthUs;
    }
    pieces.push_back({from, p.endUs});
    for (const TRecordedSpan& s : pieces) {
      // Applies to the pieces of one part as well, so a gap of up to a second is closed again. The
      // larger end is kept because an overlapping part may end before the span does.
      if (!spans.empty() && s.startUs <= spans.back().endUs + kJoinUs)
        spans.back().endUs = std::max(spans.back().endUs, s.endUs);
      else
        spans.push_back(s);
    }
  }
  return spans;
}

}  // namespace npk
