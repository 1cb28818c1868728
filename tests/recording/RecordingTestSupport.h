// Helpers of the recording tests: frames with comments, files, an outside
// reader (ffprobe), the recording reader, and a file that fills up.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "recording/RecordingFile.h"
#include "recording/RecordingReader.h"

namespace rectest {

// A file that cannot be opened gives an empty vector, not an error, so a wrong path looks like an
// empty recording.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the content of an existing file. The temporary stream closes at the end of the
// statement, so the bytes can be read back as soon as this returns.
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds the text as one KEY:value pair per line, each ended by a newline. Date and time are
// inserted as given, without a check, so a test can pass malformed ones.
inline std::string CameraComment(int camera, const std::string& date, const std::string& time, int msec = 0) {
  return "SITE-ID:Depot\nNUMBER:" + std::to_string(camera) + "\nNAME:Gate\nDATE:" + date + "\nTIME:" + time +
         "\nMSec:" + std::to_string(msec) + "\n";
}

// A colour frame of the given size whose picture varies with `seed`.
inline std::vector<uint8_t> Frame(int width, int height, const std::string& comment, int seed = 0) {
  npktest::JpegRecipe r;
  r.width = width;
  r.height = height;
  if (!comment.empty()) r.comments = {comment};
  // The seed is captured by value, so the function does not depend on this call's arguments.
  // Neighbouring seeds shift each sample by 17 modulo 256; as 17 is odd, the pictures repeat only
  // after 256 seeds.
  r.pixel = [seed](int x, int y, int c) {
    return static_cast<uint8_t>((x * 3 + y * 5 + c * 60 + seed * 17) & 0xFF);
  };
  return npktest::MakeJpeg(r);
}

// The frames of a recording as the reader finds them.
inline std::vector<std::vector<uint8_t>> FramesOf(const std::vector<uint8_t>& file,
                                                  bool completeOnly = true) {
  // Copies each frame out by its offset and size. Incomplete frames, such as one cut off at the
  // end, are dropped unless completeOnly is false.
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& f : npk::ScanRecording(file).frames)
    if (f.complete || !completeOnly)
      frames.emplace_back(file.begin() + static_cast<long>(f.offset),
                          file.begin() + static_cast<long>(f.offset + f.size));
  return frames;
}

// The result of one ffprobe run. videoFrames stays at -1 until a video stream is found, which
// keeps "no video" apart from a stream with zero frames.
struct Probe {
  bool ran = false;  // ffprobe exists and read the file
  int videoFrames = -1;
  int width = 0, height = 0;
  std::string rate;  // r_frame_rate, e.g. "5/1"
  int streams = 0;
  std::string error;
};

inline bool HaveFfprobe() {
  // A static initialised by a lambda, so ffprobe is started once per process and later calls reuse
  // the answer. If the program cannot be started, waitForFinished returns false.
  static const bool have = [] {
    QProcess p;
    p.start("ffprobe", {"-version"});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }();
  return have;
}

// ffprobe counting the video frames of an AVI file.
inline Probe Ffprobe(const std::string& path) {
  Probe r;
  if (!HaveFfprobe()) return r;
  QProcess p;
  // With -count_frames the frames are really read, so nb_read_frames does not simply repeat a
  // count stored in the file's headers.
  p.start("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                      "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "json",
                      QString::fromStdString(path)});
  // On a timeout error stays empty and ran stays false; the QProcess destructor then kills the
  // child. A nonzero exit code also leaves ran false, but with the error text filled in.
  if (!p.waitForFinished(60000)) return r;
  r.error = p.readAllStandardError().toStdString();
  if (p.exitCode() != 0) return r;
  r.ran = true;
  const QJsonArray streams = QJsonDocument::fromJson(p.readAllStandardOutput())["streams"].toArray();
  r.streams = static_cast<int>(streams.size());
  for (const auto& s : streams) {
    const QJsonObject o = s.toObject();
    if (o["codec_type"].toString() != "video") continue;
    // ffprobe writes this count as a JSON string but the sizes as numbers, hence the different
    // conversions. With several video streams the last one wins.
    r.videoFrames = o["nb_read_frames"].toString().toInt();
    r.width = o["width"].toInt();
    r.height = o["height"].toInt();
    r.rate = o["r_frame_rate"].toString().toStdString();
  }
  return r;
}

// As a macro it reports failures at the line that uses it. The do/while (0) makes it a single
// statement and gives break something to leave when ffprobe is absent, which prints a note instead
// of failing. The path is evaluated several times, so pass a plain value. The file must hold
// exactly two streams.
#define EXPECT_FFPROBE_FRAMES(path, frames)                                     \
  do {                                                                          \
    if (!rectest::HaveFfprobe()) {                                              \
      std::cout << "[ skipped  ] ffprobe is not installed: " << (path) << "\n"; \
      break;                                                                    \
    }                                                                           \
    const rectest::Probe probe_ = rectest::Ffprobe(path);                       \
    EXPECT_TRUE(probe_.ran) << (path) << ": " << probe_.error;                  \
    EXPECT_EQ(probe_.videoFrames, (frames)) << (path);                          \
    EXPECT_EQ(probe_.streams, 2) << (path);                                     \
  } while (0)

// ffprobe finds as many video frames in an AVI file as our reader finds
// complete ones.
inline void ExpectFfprobeAgrees(const std::string& path) {
  int complete = 0;
  for (const auto& f : npk::ScanRecording(ReadBytes(path)).frames) complete += f.complete;
  EXPECT_FFPROBE_FRAMES(path, complete);
}

// A file on a disk that holds `capacity` bytes: writes past it go out in
// part and then fail with ENOSPC, as a full disk does.
class FillingFile final : public npk::TOutputFile {
 public:
  // Takes over the real file. The capacity limits its total length, so bytes already in it count.
  FillingFile(std::unique_ptr<npk::TOutputFile> real, int64_t capacity)
      : real_(std::move(real)), capacity_(capacity) {}
  bool Append(std::initializer_list<npk::TBytes> pieces) override {
    for (const auto& p : pieces) {
      // The length is read again for each piece because the previous one has made the file longer.
      // With capacity 100, length 90 and a piece of 16 bytes, room is 10: ten bytes go out, then
      // ENOSPC is reported and later pieces are not tried.
      const int64_t room = std::max<int64_t>(capacity_ - real_->Length(), 0);
      const auto n = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(p.size())));
      if (n > 0 && !real_->Append({p.first(n)})) return Done(real_->Error());
      if (n < p.size()) return Done(ENOSPC);
    }
    return Done(0);
  }
  bool WriteAt(int64_t offset, npk::TBytes bytes) override {
    // Unlike Append this writes nothing when the end would pass the capacity. Rewriting bytes
    // inside it, as when a header is updated, still works on a full disk.
    if (offset + static_cast<int64_t>(bytes.size()) > capacity_) return Done(ENOSPC);
    return real_->WriteAt(offset, bytes) ? Done(0) : Done(real_->Error());
  }
  bool Truncate(int64_t length) override { return real_->Truncate(length) ? Done(0) : Done(real_->Error()); }
  bool Sync() override { return real_->Sync() ? Done(0) : Done(real_->Error()); }
  bool Removed() override { return real_->Removed(); }
  bool Close() override { return real_->Close(); }

 private:
  // Brings the inherited length and error in line with the real file after an operation. The
  // length is taken on failure too, so a partial append shows the bytes that did get written, and
  // a success clears an earlier error.
  bool Done(int error) {
    length_ = real_->Length();
    error_ = error;
    return error == 0;
  }
  std::unique_ptr<npk::TOutputFile> real_;
  int64_t capacity_;
};

// Makes every recording file of the scope fill up at `capacity` bytes.
class DiskFullScope {
 public:
  // Swaps the global factory and keeps the old one for the destructor, so scopes must end in
  // reverse order of creation. The limit applies to each file separately, and only to files
  // created while the scope is active. Nested scopes do not add up, since the new factory goes
  // straight to CreatePosixFile.
  explicit DiskFullScope(int64_t capacity) : saved_(npk::OutputFileFactory()) {
    npk::OutputFileFactory() = [capacity](const npk::TFilePlace& place,
                                          int& error) -> std::unique_ptr<npk::TOutputFile> {
      auto real = npk::CreatePosixFile(place, error);
      if (!real) return nullptr;
      return std::make_unique<FillingFile>(std::move(real), capacity);
    };
  }
  ~DiskFullScope() { npk::OutputFileFactory() = saved_; }

 private:
  npk::TOutputFileFactory saved_;
};

// MP4 boxes written by hand: a box, a full box (version and flags first),
// and a file of one or more video tracks whose sample tables say what the
// test wants, whatever the file holds.
inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  // Most significant byte first: 0x01020304 is appended as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
// The array reference accepts only a literal of four characters plus its terminator, and the
// terminator is not copied. The size field counts its own 8-byte header, so a 16-byte payload
// gives 24.
inline std::vector<uint8_t> Mp4Box(const char (&type)[5], const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  PutBe32(out, static_cast<uint32_t>(8 + payload.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
// Fields are whole 32-bit words; narrower neighbours must be packed into one by the caller. Two
// fields make a box of 8 + 4 + 8 = 20 bytes.
inline std::vector<uint8_t> Mp4FullBox(const char (&type)[5], uint32_t versionAndFlags,
                                       std::initializer_list<uint32_t> fields) {
  std::vector<uint8_t> payload;
  PutBe32(payload, versionAndFlags);
  for (const uint32_t f : fields) PutBe32(payload, f);
  return Mp4Box(type, payload);
}
inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// ftyp, then a moov of `tracks` traks, each with the sample table `stbl`
// holds, then `after` (an mdat, fragments).
inline std::vector<uint8_t> Mp4File(const std::vector<uint8_t>& stbl, int tracks,
                                    const std::vector<uint8_t>& after = {}) {
  const auto ftyp = Mp4Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'});
  const auto mvhd =
      Mp4FullBox("mvhd", 0, {0,       0, 1000, 0, 0x10000,    0x1000000, 0, 0, 0x10000, 0, 0, 0,
                             0x10000, 0, 0,    0, 0x40000000, 0,         0, 0, 0,       0, 0, 2});
  std::vector<uint8_t> traks;
  // Track numbers start at 1, since 0 is not a valid track ID in MP4. Apart from that number the
  // tracks are identical and share the caller's tables.
  for (int k = 1; k <= tracks; ++k) {
    // The last two words are the display size in 16.16 fixed point, hence the shifts; they match
    // the 64 x 48 in the sample entry.
    const auto tkhd = Mp4FullBox("tkhd", 3, {0,        0,       static_cast<uint32_t>(k),
                                             0,        0,       0,
                                             0,        0,       0,
                                             0x10000,  0,       0,
                                             0,        0x10000, 0,
                                             0,        0,       0x40000000,
                                             64 << 16, 48 << 16});
    // 90000 is the time scale, so durations in the caller's tables count in ticks of 1/90000
    // second: 18000 ticks are a fifth of a second.
    const auto mdhd = Mp4FullBox("mdhd", 0, {0, 0, 90000, 0, 0x55c40000});
    const auto hdlr = Mp4FullBox("hdlr", 0, {0, 0x76696465 /* vide */, 0, 0, 0, 0});
    // The two-byte fields are big-endian and start at zero, so setting the low byte is enough for
    // values up to 255.
    std::vector<uint8_t> entry(78, 0);  // a visual sample entry: data reference 1, 64 x 48
    entry[7] = 1;
    entry[25] = 64;
    entry[27] = 48;
    entry[75] = 24;
    entry[76] = entry[77] = 0xFF;
    // Assembled by hand because the entry is not a row of 32-bit words: version and flags, an
    // entry count of 1, then the entry.
    std::vector<uint8_t> stsdBody;
    PutBe32(stsdBody, 0);
    PutBe32(stsdBody, 1);
    const auto jpeg = Mp4Box("jpeg", entry);
    stsdBody.insert(stsdBody.end(), jpeg.begin(), jpeg.end());
    const auto stsd = Mp4Box("stsd", stsdBody);
    // The words after the count spell out a nested 12-byte box: its size, its type, and flags of
    // 1, which say that the media data is in this same file.
    const auto dinf = Mp4Box("dinf", Mp4FullBox("dref", 0, {1, 12, 0x75726c20 /* url  */, 1}));
    // The sample description is added here, so the caller's stbl holds only the other table boxes,
    // without an enclosing stbl header.
    const auto minf =
        Mp4Box("minf", Cat({Mp4FullBox("vmhd", 1, {0, 0}), dinf, Mp4Box("stbl", Cat({stsd, stbl}))}));
    const auto trak = Mp4Box("trak", Cat({tkhd, Mp4Box("mdia", Cat({mdhd, hdlr, minf}))}));
    traks.insert(traks.end(), trak.begin(), trak.end());
  }
  // The moov precedes the caller's bytes, so chunk offsets in the tables, which count from the
  // start of the file, must include the 24-byte ftyp and the whole moov.
  return Cat({ftyp, Mp4Box("moov", Cat({mvhd, traks})), after});
}

}  // namespace rectest
