/*
 * Finds the pictures in a recording held in memory and notes in words whatever does not add up,
 * carrying on past damage where it can. ScanRecording picks the form from the first bytes and
 * hands over to ReadAvi, ReadMjp or ReadFrames, which fill the same scan with frames and damage.
 * All three rest on JpegLength, which walks an image to its end and so tells a complete picture
 * from a cut one. Frames are kept as offsets and sizes into the caller's data, not as copies.
 */
#include "recording/RecordingReader.h"

#include <algorithm>
#include <cstring>

#include "recording/RecordForms.h"
#include "recording/avi.h"

namespace npk {

namespace {

using Bytes = std::span<const uint8_t>;

// Little-endian, as RIFF stores numbers: 10 27 00 00 is 0x2710, or 10000. There is no bounds
// check, so the caller makes sure that four bytes lie at `at`.
uint32_t Get32(Bytes d, size_t at) {
  return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 3]} << 24;
}
// Answers false when fewer than four bytes are left, so callers may ask near the end of the data.
// The fifth character of id is the literal's terminator and is not compared.
bool IdIs(Bytes d, size_t at, const char (&id)[5]) {
  return d.size() >= at + 4 && std::memcmp(d.data() + at, id, 4) == 0;
}
bool StartsWithSoi(Bytes d, size_t at) {
  return d.size() >= at + 2 && d[at] == 0xFF && d[at + 1] == 0xD8;
}
TRecordedFrame Frame(size_t offset, size_t size, bool complete = true, bool inHeader = true) {
  TRecordedFrame f;
  f.offset = offset;
  f.size = size;
  f.complete = complete;
  f.inHeader = inHeader;
  return f;
}

std::string At(size_t offset) {
  return "at offset " + std::to_string(offset);
}

// The next FF D8 at or after `from`, or npos.
size_t FindSoi(Bytes d, size_t from) {
  while (from + 1 < d.size()) {
    // The last byte is left out of the search, since an FF there has no next byte for d[i + 1] to
    // read.
    const void* p = std::memchr(d.data() + from, 0xFF, d.size() - from - 1);
    if (!p) break;
    const size_t i = static_cast<size_t>(static_cast<const uint8_t*>(p) - d.data());
    if (d[i + 1] == 0xD8) return i;
    from = i + 1;
  }
  return std::string::npos;
}

// Calls progress about every 16 MiB.
struct Progress {
  const std::function<void(size_t)>& fn;
  size_t next = size_t{16} << 20;
  void operator()(size_t done) {
    if (fn && done >= next) {
      fn(done);
      // Counted from done, not from the old mark, so a jump over a large frame leads to one call
      // and not to several in a row.
      next = done + (size_t{16} << 20);
    }
  }
};

void ReadFrames(Bytes d, TRecordingScan& scan, Progress& progress) {
  size_t pos = 0;
  while (pos < d.size()) {
    progress(pos);
    if (StartsWithSoi(d, pos)) {
      if (const auto length = JpegLength(d.subspan(pos))) {
        scan.frames.push_back(Frame(pos, *length));
        pos += *length;
        continue;
      }
    }
    // One byte further on, so that the loop moves ahead even when a broken image starts at pos.
    const size_t next = FindSoi(d, pos + 1);
    if (next == std::string::npos) {
      // No later image start exists, so an image that began here is taken as cut off by the end of
      // the file and kept as incomplete. A broken image with another start behind it is reported
      // as damage and gets no frame.
      if (StartsWithSoi(d, pos)) {
        scan.frames.push_back(Frame(pos, d.size() - pos, false));
        scan.damage.push_back("the last frame is cut short: " + std::to_string(d.size() - pos) + " bytes " +
                              At(pos));
      } else {
        scan.damage.push_back(std::to_string(d.size() - pos) + " bytes " + At(pos) + " are no frame");
      }
      return;
    }
    scan.damage.push_back(std::to_string(next - pos) + " bytes " + At(pos) + " are no complete frame");
    pos = next;
  }
}

// A record header at `at`: the frame's offset and length, when it fits.
struct MjpRecord {
  size_t frame = 0, length = 0;
};
// Reads a big-endian length in one of two forms: two bytes, or 00 00 followed by four bytes. 00 00
// 00 01 11 70 gives length 70000 with the frame 6 bytes on. Just the header has to fit; whether
// the frame does is left to RecordIsFrame. `at` must not lie beyond the end, or the subtraction
// wraps.
std::optional<MjpRecord> RecordAt(Bytes d, size_t at) {
  if (d.size() - at < 2) return std::nullopt;
  size_t length = size_t{d[at]} << 8 | d[at + 1];
  size_t frame = at + 2;
  if (length == 0) {
    if (d.size() - at < 6) return std::nullopt;
    length = size_t{d[at + 2]} << 24 | size_t{d[at + 3]} << 16 | size_t{d[at + 4]} << 8 | d[at + 5];
    frame = at + 6;
  }
  return MjpRecord{frame, length};
}
// The length is tested first, so that subspan stays within the data. The image must then fill the
// record exactly: one that ends earlier than the header says does not count.
bool RecordIsFrame(Bytes d, const MjpRecord& r) {
  return r.length <= d.size() - r.frame && StartsWithSoi(d, r.frame) &&
         JpegLength(d.subspan(r.frame, r.length)) == r.length;
}

// Tries four readings of the bytes at pos in turn: a sound record, a last record cut off by the
// end of the file, a record with a shortened length, and finally a search for the next sound
// record. Each either moves pos forward or returns, so the loop ends.
void ReadMjp(Bytes d, TRecordingScan& scan, Progress& progress) {
  size_t pos = 0;
  while (pos < d.size()) {
    progress(pos);
    const auto record = RecordAt(d, pos);
    if (!record) {
      scan.damage.push_back("the last record header is cut short " + At(pos));
      return;
    }
    if (RecordIsFrame(d, *record)) {
      scan.frames.push_back(Frame(record->frame, record->length));
      pos = record->frame + record->length;
      continue;
    }
    // A length that overruns the file is not enough to call the record cut: if a whole image is
    // found here, the length is what is wrong, and the steps below deal with it.
    if (record->length > d.size() - record->frame && StartsWithSoi(d, record->frame) &&
        !JpegLength(d.subspan(record->frame))) {
      scan.frames.push_back(Frame(record->frame, d.size() - record->frame, false));
      scan.damage.push_back("the last record is cut short: " + std::to_string(d.size() - record->frame) +
                            " of " + std::to_string(record->length) + " bytes " + At(record->frame));
      return;
    }
    // A frame of 65536 bytes or more written with only the low 16 bits of
    // its length: the image itself says where it ends.
    if (StartsWithSoi(d, pos + 2)) {
      const auto length = JpegLength(d.subspan(pos + 2));
      // An image of 70000 bytes has 70000 - 65536 = 4464 (0x1170) in its header. JpegLength finds
      // 70000, whose low 16 bits agree, so pos moves on by 70002.
      if (length && (*length & 0xFFFF) == (size_t{d[pos]} << 8 | d[pos + 1])) {
        scan.frames.push_back(Frame(pos + 2, *length));
        scan.damage.push_back("the record " + At(pos) + " holds only the low 16 bits of its length " +
                              std::to_string(*length));
        pos += 2 + *length;
        continue;
      }
    }
    // Resynchronise at the next record whose header and frame agree.
    size_t resume = std::string::npos;
    for (size_t soi = FindSoi(d, pos + 1); soi != std::string::npos; soi = FindSoi(d, soi + 1)) {
      // The header in front of an image start is 2 or 6 bytes long, so both places are tried.
      for (size_t back : {size_t{2}, size_t{6}}) {
        // Keeps soi - back from wrapping below zero and the new position beyond pos, without which
        // the outer loop could stand still.
        if (soi < pos + back || soi - back <= pos) continue;
        const auto r = RecordAt(d, soi - back);
        // The frame must begin at this very image start: six bytes back, two bytes other than 00
        // 00 read as a short header, which puts the frame at soi - 4.
        if (r && r->frame == soi && RecordIsFrame(d, *r)) {
          resume = soi - back;
          break;
        }
      }
      if (resume != std::string::npos) break;
    }
    if (resume == std::string::npos) {
      scan.damage.push_back(std::to_string(d.size() - pos) + " bytes " + At(pos) + " are no record");
      return;
    }
    scan.damage.push_back(std::to_string(resume - pos) + " bytes " + At(pos) + " are no record");
    pos = resume;
  }
}

// Goes through one stream's chunks from begin to end. The type read from "strh" is remembered for
// the "strf" behind it, whose layout depends on it: the bitmap size is read for a video stream
// alone.
void ReadStreamList(Bytes d, size_t begin, size_t end, TAviFacts& f) {
  std::string type;
  for (size_t p = begin; p + 8 <= end;) {
    const size_t size = Get32(d, p + 4);
    // Stops at a chunk that overruns its list. The loop condition keeps p + 8 within end, so the
    // subtraction cannot wrap.
    if (size > end - p - 8) break;
    if (IdIs(d, p, "strh") && size >= 36) {
      type.assign(reinterpret_cast<const char*>(d.data() + p + 8), 4);
      const uint32_t scale = Get32(d, p + 28), rate = Get32(d, p + 32), length = Get32(d, p + 40);
      if (type == "vids") {
        f.videoScale = scale;
        f.videoRate = rate;
        f.videoLength = length;
      } else if (type == "txts") {
        f.textScale = scale;
        f.textRate = rate;
        f.textLength = length;
      }
    } else if (IdIs(d, p, "strf") && type == "vids" && size >= 12) {
      f.bitmapWidth = Get32(d, p + 12);
      f.bitmapHeight = Get32(d, p + 16);
    }
    // RIFF chunks are padded to an even length that the size leaves out: a chunk of size 5 takes 8
    // + 5 + 1 = 14 bytes.
    p += 8 + size + (size & 1);
  }
}

void ReadHeaderList(Bytes d, size_t begin, size_t end, TAviFacts& f) {
  for (size_t p = begin; p + 8 <= end;) {
    const size_t size = Get32(d, p + 4);
    if (size > end - p - 8) break;
    // The last field read ends 40 bytes into the chunk's data, hence the least size.
    if (IdIs(d, p, "avih") && size >= 40) {
      f.usPerFrame = Get32(d, p + 8);
      f.flags = Get32(d, p + 20);
      f.totalFrames = Get32(d, p + 24);
      f.streams = Get32(d, p + 32);
      f.width = Get32(d, p + 40);
      f.height = Get32(d, p + 44);
    } else if (IdIs(d, p, "LIST") && size >= 4 && IdIs(d, p + 8, "strl")) {
      ReadStreamList(d, p + 12, p + 8 + size, f);
    }
    p += 8 + size + (size & 1);
  }
}

struct MoviChunk {
  char id[5] = {};
  size_t at = 0, size = 0;
};

// Walks the data chunks from `pos`: those within the movi list and, after a
// crash, those written after the header's last refresh.
size_t ReadMovi(Bytes d, size_t pos, size_t declaredEnd, TRecordingScan& scan, std::vector<MoviChunk>& chunks,
                Progress& progress) {
  while (pos < d.size()) {
    progress(pos);
    if (d.size() - pos < 8) {
      scan.damage.push_back("the last chunk header is cut short " + At(pos));
      // Returning the end of the data also ends the caller's walk over the outer chunks.
      return d.size();
    }
    const bool video = IdIs(d, pos, "00db"), text = IdIs(d, pos, "01dc");
    // Any other id ends the list, usually the index. The ids decide this and not declaredEnd,
    // which is how frames behind an outdated list size are still found.
    if (!video && !text) return pos;
    const size_t size = Get32(d, pos + 4);
    const bool inHeader = pos + 8 + size <= declaredEnd;
    if (size > d.size() - pos - 8) {
      if (video) scan.frames.push_back(Frame(pos + 8, d.size() - pos - 8, false, false));
      scan.damage.push_back(std::string("the last ") + (video ? "video" : "text") +
                            " chunk is cut short: " + std::to_string(d.size() - pos - 8) + " of " +
                            std::to_string(size) + " bytes " + At(pos));
      return d.size();
    }
    MoviChunk c;
    std::memcpy(c.id, d.data() + pos, 4);
    c.at = pos;
    c.size = size;
    chunks.push_back(c);
    const Bytes body = d.subspan(pos + 8, size);
    if (video) {
      const auto length = JpegLength(body);
      // When the image ends before its chunk does, the frame takes the image's length and leaves
      // the rest out. Without a complete image it covers the whole chunk and is marked incomplete.
      scan.frames.push_back(Frame(pos + 8, length.value_or(size), length.has_value(), inHeader));
      if (!length) scan.damage.push_back("video chunk " + At(pos) + " holds no complete JPEG image");
    } else {
      scan.avi->textChunks++;
      const auto* chars = reinterpret_cast<const char*>(body.data());
      // strnlen stops at the chunk's end when the caption has no terminating zero.
      const std::string caption(chars, strnlen(chars, body.size()));
      // A caption belongs to the picture before it. A second one for the same picture is counted
      // but does not replace the first.
      if (!scan.frames.empty() && scan.frames.back().text.empty()) scan.frames.back().text = caption;
    }
    pos += 8 + size + (size & 1);
  }
  return pos;
}

// Compares the index with the chunks that were really found. An entry takes 16 bytes: id, flags,
// offset, size. Offsets count from the "movi" id, which moviBase points at, so a first chunk right
// behind that id has offset 4. The caller has checked that size bytes are there.
void CheckIndex(Bytes d, size_t at, size_t size, size_t moviBase, const std::vector<MoviChunk>& chunks,
                TRecordingScan& scan) {
  TAviFacts& f = *scan.avi;
  f.hasIndex = true;
  f.indexEntries = size / 16;
  if (f.indexEntries != chunks.size()) {
    scan.damage.push_back("the index has " + std::to_string(f.indexEntries) + " entries for " +
                          std::to_string(chunks.size()) + " chunks");
  }
  const size_t n = std::min(f.indexEntries, chunks.size());
  for (size_t k = 0; k < n; ++k) {
    const size_t e = at + 8 + 16 * k;
    const MoviChunk& c = chunks[k];
    if (std::memcmp(d.data() + e, c.id, 4) != 0 || Get32(d, e + 8) != c.at - moviBase ||
        Get32(d, e + 12) != c.size) {
      scan.damage.push_back("index entry " + std::to_string(k + 1) + " does not match the chunk " + At(c.at));
      // One message is enough: a single shifted entry tends to put the following ones out of step
      // too.
      return;
    }
  }
}

// Needs the 12 bytes of RIFF header that ScanRecording has checked. Walks the outer chunks,
// collecting header facts and data chunks, and afterwards compares the two. scan.avi is filled
// before anything else because ReadMovi and CheckIndex use it unchecked.
void ReadAvi(Bytes d, TRecordingScan& scan, Progress& progress) {
  scan.avi.emplace();
  TAviFacts& f = *scan.avi;
  f.riffSize = Get32(d, 4);
  // Added in 64 bits, since a size near the 32-bit limit would wrap to a small number.
  if (uint64_t{f.riffSize} + 8 != d.size()) {
    scan.damage.push_back("the RIFF size says " + std::to_string(uint64_t{f.riffSize} + 8) +
                          " bytes, the file has " + std::to_string(d.size()));
  }
  std::vector<MoviChunk> chunks;
  size_t moviBase = 0;
  bool indexSeen = false;
  for (size_t p = 12; p < d.size();) {
    if (d.size() - p < 8) {
      scan.damage.push_back(std::to_string(d.size() - p) + " bytes " + At(p) + " are no chunk");
      break;
    }
    const size_t size = Get32(d, p + 4);
    // Handled ahead of the size check below, so that a movi list claiming more bytes than the file
    // has is still read for its frames.
    if (IdIs(d, p, "LIST") && IdIs(d, p + 8, "movi")) {
      f.hasMovi = true;
      f.moviSize = static_cast<uint32_t>(size);
      moviBase = p + 8;
      const size_t declaredEnd = p + 8 + std::min(size, d.size() - p - 8);
      const size_t end = ReadMovi(d, p + 12, declaredEnd, scan, chunks, progress);
      // ReadMovi can return one past the end when the last chunk is odd and its padding byte is
      // absent; that is not reported as a wrong list size.
      if (end != p + 8 + size && end <= d.size()) {
        scan.damage.push_back("the movi list says " + std::to_string(size) + " bytes, its chunks take " +
                              std::to_string(end - p - 8));
      }
      // Goes on from where the chunks really ended, not from the stated size, so an index behind
      // extra frames is found.
      p = end;
      continue;
    }
    if (size > d.size() - p - 8) {
      scan.damage.push_back("the chunk " + At(p) + " is cut short");
      break;
    }
    if (IdIs(d, p, "LIST") && size >= 4 && IdIs(d, p + 8, "hdrl")) {
      ReadHeaderList(d, p + 12, p + 8 + size, f);
    } else if (IdIs(d, p, "idx1")) {
      indexSeen = true;
      CheckIndex(d, p, size, moviBase, chunks, scan);
    } else if (!IdIs(d, p, "JUNK") && !IdIs(d, p, "LIST")) {
      scan.damage.push_back("an unknown chunk " + At(p));
      break;
    }
    p += 8 + size + (size & 1);
  }
  if (!f.hasMovi) scan.damage.push_back("no movi list");
  if (!indexSeen) scan.damage.push_back("no index (idx1)");

  size_t inHeader = 0;
  for (const auto& fr : scan.frames) inHeader += fr.inHeader && fr.complete;
  const size_t videoChunks = static_cast<size_t>(std::count_if(
      chunks.begin(), chunks.end(), [](const MoviChunk& c) { return std::memcmp(c.id, "00db", 4) == 0; }));
  if (videoChunks > inHeader) {
    scan.damage.push_back(std::to_string(videoChunks - inHeader) +
                          " frames lie after the sizes in the header (recovered)");
  }
  if (f.totalFrames != videoChunks || f.videoLength != videoChunks) {
    scan.damage.push_back("the header counts " + std::to_string(f.totalFrames) + " frames, the file holds " +
                          std::to_string(videoChunks));
  }
  if (f.textLength != f.textChunks) {
    scan.damage.push_back("the header counts " + std::to_string(f.textLength) + " captions, the file holds " +
                          std::to_string(f.textChunks));
  }
  // Rate divided by scale gives the frames per second, so a zero in either leaves no speed.
  if (f.videoScale == 0 || f.videoRate == 0) scan.damage.push_back("the video stream has no rate");
  for (size_t k = 0; k < scan.frames.size(); ++k) {
    // A cut frame is left out of the size comparison. The comparison stops at the first frame that
    // differs, so a file with a wrong header gets one message and not one per frame.
    if (!scan.frames[k].complete) continue;
    const TFrameMarkers m = ReadFrameMarkers(d.subspan(scan.frames[k].offset, scan.frames[k].size));
    if (m.hasSize &&
        (static_cast<uint32_t>(m.width) != f.width || static_cast<uint32_t>(m.height) != f.height)) {
      scan.damage.push_back("frame " + std::to_string(k + 1) + " is " + std::to_string(m.width) + "x" +
                            std::to_string(m.height) + ", the header says " + std::to_string(f.width) + "x" +
                            std::to_string(f.height));
      break;
    }
  }
}

}  // namespace

const char* RecordingKindName(RecordingKind kind) {
  switch (kind) {
    case RecordingKind::Jpeg:
      return "jpeg";
    case RecordingKind::Frames:
      return "jpeg frames";
    case RecordingKind::Mjp:
      return "mjp";
    case RecordingKind::Avi:
      return "avi";
    case RecordingKind::Unknown:
      break;
  }
  return "unknown";
}

// Steps from marker to marker by the lengths the segments state, so the end marker of a thumbnail
// inside a segment does not end the image. Gives the offset just behind FF D9, or nullopt when the
// data stops or breaks the format first. Bytes after the image are not looked at.
std::optional<size_t> JpegLength(std::span<const uint8_t> d) {
  const size_t n = d.size();
  if (!StartsWithSoi(d, 0)) return std::nullopt;
  size_t i = 2;
  bool frameHeader = false, scan = false;
  for (;;) {
    if (i >= n || d[i] != 0xFF) return std::nullopt;
    while (i < n && d[i] == 0xFF) ++i;  // fill bytes
    if (i >= n) return std::nullopt;
    const uint8_t marker = d[i++];
    if (marker == 0xD9) {
      // An end marker counts once a frame header and a scan have been seen; a bare FF D8 FF D9 is
      // no image.
      if (frameHeader && scan) return i;
      return std::nullopt;
    }
    if (marker == 0xD8 || marker == 0x00) return std::nullopt;
    // Restart markers and 01 stand alone, with no length behind them.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (n - i < 2) return std::nullopt;
    const size_t length = size_t{d[i]} << 8 | d[i + 1];
    // The length includes its own two bytes, so less than 2 is invalid, and 00 10 moves i on by
    // 16.
    if (length < 2 || length > n - i) return std::nullopt;
    // C0 to CF are frame headers except for C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      frameHeader = true;
    i += length;
    if (marker != 0xDA) continue;
    if (!frameHeader) return std::nullopt;
    scan = true;
    // Entropy-coded data: up to the next marker that is neither stuffing
    // (FF 00) nor a restart marker.
    for (;;) {
      const void* p = i < n ? std::memchr(d.data() + i, 0xFF, n - i) : nullptr;
      if (!p) return std::nullopt;
      i = static_cast<size_t>(static_cast<const uint8_t*>(p) - d.data());
      size_t j = i + 1;
      while (j < n && d[j] == 0xFF) ++j;
      if (j >= n) return std::nullopt;
      if (d[j] == 0x00 || (d[j] >= 0xD0 && d[j] <= 0xD7)) {
        i = j + 1;
        continue;
      }
      // Fill bytes may come before the marker: in FF FF D9, j stops at D9 and i at the second FF,
      // where the outer loop expects to start. Further scans of a progressive image come through
      // here again.
      i = j - 1;  // at the marker's FF
      break;
    }
  }
}

// Splits a frame that may hold several pictures into views of it, in order. A stretch that starts
// like an image but is not complete is passed on as one piece, up to the next complete picture: a
// broken image at 0 and a complete one from 400 to 1300 give 0-400 and 400-1300. Bytes that belong
// to neither are dropped.
std::vector<std::span<const uint8_t>> PicturesOf(std::span<const uint8_t> frame) {
  std::vector<std::span<const uint8_t>> pictures;
  if (frame.empty()) return pictures;
  if (JpegLength(frame) == frame.size()) {
    pictures.push_back(frame);
    return pictures;
  }
  size_t pos = 0;
  size_t unread = std::string::npos;  // the first start-of-image not in a complete picture
  while (pos != std::string::npos && pos + 1 < frame.size()) {
    if (StartsWithSoi(frame, pos)) {
      if (const auto length = JpegLength(frame.subspan(pos))) {
        if (unread != std::string::npos) pictures.push_back(frame.subspan(unread, pos - unread));
        unread = std::string::npos;
        pictures.push_back(frame.subspan(pos, *length));
        pos += *length;
        continue;
      }
      if (unread == std::string::npos) unread = pos;
    }
    pos = FindSoi(frame, pos + 1);
  }
  if (unread != std::string::npos) pictures.push_back(frame.subspan(unread));
  // Without any image start the frame is returned whole, so a frame that is not empty gives at
  // least one view.
  if (pictures.empty()) pictures.push_back(frame);
  return pictures;
}

// A quick look at no more than the first 12 bytes: AVI, a JPEG start followed by another marker,
// or an image behind a 2-byte or 6-byte record header. A true answer does not mean that
// ScanRecording finds a complete frame.
bool LooksLikeRecording(std::span<const uint8_t> d) {
  if (d.size() >= 12 && IdIs(d, 0, "RIFF") && IdIs(d, 8, "AVI ")) return true;
  if (d.size() >= 3 && StartsWithSoi(d, 0) && d[2] == 0xFF) return true;
  if (StartsWithSoi(d, 2)) return true;
  return d.size() >= 8 && d[0] == 0 && d[1] == 0 && StartsWithSoi(d, 6);
}

TRecordingScan ScanRecording(std::span<const uint8_t> data, const std::function<void(size_t)>& progress) {
  TRecordingScan scan;
  Progress report{progress};
  if (data.size() >= 12 && IdIs(data, 0, "RIFF") && IdIs(data, 8, "AVI ")) {
    scan.kind = RecordingKind::Avi;
    ReadAvi(data, scan, report);
  } else if (StartsWithSoi(data, 0) && JpegLength(data)) {
    scan.kind = RecordingKind::Frames;
    ReadFrames(data, scan, report);
    // ReadFrames has to run first: whether this is a single picture or a sequence shows only from
    // what follows the first image.
    if (scan.frames.size() == 1 && scan.damage.empty()) scan.kind = RecordingKind::Jpeg;
  } else if (const auto r = RecordAt(data, 0); r && StartsWithSoi(data, r->frame)) {
    scan.kind = RecordingKind::Mjp;
    ReadMjp(data, scan, report);
  } else if (StartsWithSoi(data, 0)) {
    scan.kind = RecordingKind::Frames;
    ReadFrames(data, scan, report);
  } else {
    scan.damage.push_back(data.empty() ? "the file is empty"
                                       : "no recording: neither AVI, JPEG nor mjp records");
  }
  // Called whatever the size or outcome, so the caller sees the end even for files too small for a
  // report on the way.
  if (progress) progress(data.size());
  return scan;
}

}  // namespace npk
