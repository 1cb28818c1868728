// npkalto-rec: reads the viewer's recordings (JPEG, ".mjp" and AVI), also
// those a crash or a full disk cut short, says what they hold, checks them,
// takes their frames out and turns them into AVI files.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Remuxed.h"
#include "ReviewCommands.h"
#include "pipeline/mwajpeg.h"
#include "platform/Clock.h"
#include "platform/Stream.h"
#include "recording/RecordingReader.h"
#include "recording/avi.h"

namespace {

// The help text below promises these numbers to scripts. ReviewCommands.cpp has its own copy of
// the ones it returns, so change both together.
enum Exit { kOk = 0, kDamaged = 1, kUsage = 2, kCannotRead = 3, kCannotWrite = 4 };

// One string made of joined literals, printed as it stands. Nothing ties it to the code, so new
// commands, options and exit codes have to be entered here by hand.
const char* kHelp =
    "usage: npkalto-rec COMMAND FILE [ARG]\n"
    "\n"
    "Reads recordings of the NPKalto viewer: JPEG frames back to back (.jpg and\n"
    "others), length-prefixed Motion-JPEG (.mjp) and Motion-JPEG AVI (.avi) files,\n"
    "and the Matroska (.mkv) and MP4 (.mp4) files of RTSP cameras, also when a\n"
    "crash or a full disk cut them short.\n"
    "\n"
    "commands:\n"
    "  info FILE             kind, frames, size, first and last time stamp, duration,\n"
    "                        and every damage found\n"
    "  check FILE            decodes every frame; for an AVI also compares its headers\n"
    "                        and index with its data\n"
    "                        (.mkv, .mp4: info lists streams, packets, key frames,\n"
    "                        duration and gaps; check reads every packet; a file that\n"
    "                        was cut short says what it kept)\n"
    "  frames FILE DIR       writes every frame as DIR/frame-000001.jpg, ...\n"
    "  avi FILE OUT.avi [--width W] [--height H]\n"
    "                        writes the frames into a new AVI file, timed from the\n"
    "                        frames' comments; W and H re-encode to that size\n"
    "                        (0 or absent: the first frame's)\n"
    "  index [DIR]           brings DIR's index (.npkalto-index) up to date and lists\n"
    "                        each camera's parts, their times and the gaps between\n"
    "  export --camera NAME --from TIME --to TIME [--dir DIR] OUT\n"
    "                        copies that span of the camera's recording in DIR (its\n"
    "                        parts, over the index) into OUT without re-encoding, from\n"
    "                        the key frame at or before TIME; TIME: 'YYYY-MM-DD\n"
    "                        hh:mm:ss[.fff]' in local time (Z or +hh:mm at the end for\n"
    "                        another zone), or 'hh:mm:ss' on the last day recorded\n"
    "  export PART --from S --to S OUT\n"
    "                        the same from one part, S seconds into it (75, 1:15.5)\n"
    "                        OUT: .mp4 or .mkv (.mkv, .mp4 recordings), .avi (AVI, .mjp\n"
    "                        and JPEG recordings stay Motion-JPEG); never replaced\n"
    "\n"
    "options:\n"
    "  --version             the version\n"
    "  --help                this text\n"
    "\n"
    "files:\n"
    "  FILE                  a recording of the viewer: where the page's or the\n"
    "                        settings file's filename and directory put it\n"
    "\n"
    "exit status:\n"
    "  0 done (check: the file is sound), 1 check found damage, 2 bad command line,\n"
    "  3 FILE cannot be read or is no recording, 4 the output cannot be written\n";

// A read-only view of a whole file.
class MappedFile {
 public:
  // Does not throw when the file cannot be opened or mapped: ok() turns false and error() has the
  // reason. The object owns the mapping and must not be copied, as each copy would unmap the same
  // pages; pass it by reference.
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error_ = std::strerror(errno);
      return;
    }
    struct stat st {};
    // Pipes, devices and directories are refused, because the code below needs a fixed size and a
    // file it can map.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      error_ = "not a regular file";
      ::close(fd);
      return;
    }
    size_ = static_cast<size_t>(st.st_size);
    ok_ = true;
    // mmap refuses a length of zero, so an empty file stays unmapped with ok() true. bytes() is
    // then an empty span, and the scan decides what to say about it.
    if (size_ > 0) {
      // The mapping stays valid after the descriptor is closed, so no descriptor has to be kept.
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED) {
        error_ = std::strerror(errno);
        ok_ = false;
      } else {
        data_ = static_cast<const uint8_t*>(p);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // The span points into the mapping and is valid only while this object lives. The same goes for
  // every frame cut from it.
  std::span<const uint8_t> bytes() const { return {data_, data_ ? size_ : 0}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool ok_ = false;
  std::string error_;
};

// A progress line on stderr, once work has taken more than a second.
class ProgressLine {
 public:
  explicit ProgressLine(std::string what) : what_(std::move(what)), start_(npk::TickCountMs()) {}
  ~ProgressLine() {
    if (shown_) std::fprintf(stderr, "\n");
  }
  void operator()(size_t done, size_t total) {
    const int64_t now = npk::TickCountMs();
    // Nothing for the first second, then one line per 200 ms on a terminal or per 5 seconds in a
    // log. Callers can therefore report on every frame without flooding stderr.
    if (now - start_ < 1000 || now - last_ < (tty_ ? 200 : 5000)) return;
    last_ = now;
    shown_ = true;
    // A total of zero counts as finished, which avoids dividing by it. 50 of 200 gives 25 %.
    const double percent = total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0;
    std::fprintf(stderr,
                 tty_ ? "\rnpkalto-rec: %s %zu of %zu (%.0f %%)  " : "npkalto-rec: %s %zu of %zu (%.0f %%)\n",
                 what_.c_str(), done, total, percent);
    // In a log the line already ended with a newline, so the destructor must not add another.
    if (!tty_) shown_ = false;
  }

 private:
  std::string what_;
  int64_t start_, last_ = 0;
  bool shown_ = false;
  bool tty_ = ::isatty(2) == 1;
};

// The progress line lives just for the scan: its destructor ends the line before the caller prints
// anything.
npk::TRecordingScan Scan(const MappedFile& file) {
  ProgressLine line("reading bytes");
  const size_t total = file.bytes().size();
  return npk::ScanRecording(file.bytes(), [&](size_t done) { line(done, total); });
}

// The file and what the reader found in it; exitCode says when it cannot be used.
struct Input {
  // On failure the message has already been printed, so callers test exitCode first and return it
  // without a word of their own. scan may be used only when exitCode is kOk.
  explicit Input(const std::string& path) : file(path) {
    if (!file.ok()) {
      std::cerr << "npkalto-rec: cannot read " << path << ": " << file.error() << "\n";
      exitCode = kCannotRead;
      return;
    }
    scan = Scan(file);
    if (scan.kind == npk::RecordingKind::Unknown) {
      // Relies on the scan giving at least one reason in damage when the kind is Unknown; front()
      // on an empty list is undefined.
      std::cerr << "npkalto-rec: " << path << ": " << scan.damage.front() << "\n";
      exitCode = kCannotRead;
    }
  }
  MappedFile file;
  npk::TRecordingScan scan;
  int exitCode = kOk;
};

// A view into the mapping, not a copy. offset and size must lie within the file, since subspan
// does not check them.
std::span<const uint8_t> FrameBytes(const MappedFile& f, const npk::TRecordedFrame& fr) {
  return f.bytes().subspan(fr.offset, fr.size);
}

// A time stamp of the comments' scale (milliseconds since 1970) as
// dd/mm/yyyy hh:mm:ss.mmm.
std::string StampText(int64_t ms) {
  // Rounds down for times before 1970 too, so that the milliseconds left over are never negative.
  // -1 ms gives second -1 and 999 ms, shown as 31/12/1969 23:59:59.999; plain division would give
  // second 0 and -1 ms.
  const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  const time_t t = static_cast<time_t>(seconds);
  struct tm civil {};
  // Fails when the year does not fit the field. The fields are taken as UTC, with no shift to
  // local time.
  if (!gmtime_r(&t, &civil)) return "?";
  char out[64];
  std::snprintf(out, sizeof out, "%02d/%02d/%04d %02d:%02d:%02d.%03d", civil.tm_mday, civil.tm_mon + 1,
                civil.tm_year + 1900, civil.tm_hour, civil.tm_min, civil.tm_sec,
                static_cast<int>(ms - seconds * 1000));
  return out;
}

// Describes the file without decoding its pictures. Damage is listed but the exit code stays 0;
// telling sound from damaged by exit code is left to Check.
int Info(const std::string& path) {
  Input in(path);
  if (in.exitCode != kOk) return in.exitCode;
  const MappedFile& file = in.file;
  const npk::TRecordingScan& scan = in.scan;
  size_t complete = 0;
  // The lowest and highest stamp, not those of the first and last frame, so frames out of order
  // cannot make the duration negative.
  std::optional<int64_t> first, last;
  std::string comment;
  for (const auto& fr : scan.frames) {
    if (!fr.complete) continue;
    ++complete;
    // As the writer does: a frame without a comment keeps the last one.
    const npk::TFrameMarkers m = npk::ReadFrameMarkers(FrameBytes(file, fr));
    // A frame without a comment repeats the last stamp, which leaves the lowest and highest as
    // they were.
    if (m.comment) comment = *m.comment;
    if (const auto t = npk::AviFrameStamp(comment)) {
      if (!first || *t < *first) first = t;
      if (!last || *t > *last) last = t;
    }
  }
  std::cout << "file: " << path << "\n"
            << "kind: " << npk::RecordingKindName(scan.kind) << "\n"
            << "size: " << file.bytes().size() << " bytes\n"
            << "frames: " << complete;
  // With 100 frames, one of them incomplete, the line reads "99 complete, 1 cut short".
  if (complete != scan.frames.size())
    std::cout << " complete, " << scan.frames.size() - complete << " cut short";
  std::cout << "\n";
  // These are the numbers the AVI itself states, shown next to the counted frames so that a reader
  // can compare them.
  if (scan.avi) {
    const npk::TAviFacts& a = *scan.avi;
    std::cout << "header: " << a.width << "x" << a.height << ", " << a.totalFrames << " frames, rate "
              << a.videoRate << "/" << a.videoScale << ", " << a.indexEntries << " index entries\n";
  }
  // first and last are set by the same stamp the first time, so testing one covers both.
  if (first) {
    std::cout << "first: " << StampText(*first) << "\n"
              << "last: " << StampText(*last) << "\n";
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", static_cast<double>(*last - *first) / 1000.0);
    std::cout << "duration: " << duration << " s\n";
  } else {
    std::cout << "time stamps: none\n";
  }
  if (scan.damage.empty()) {
    std::cout << "damage: none\n";
  } else {
    for (const auto& d : scan.damage) std::cout << "damage: " << d << "\n";
    std::cout << "recovered: " << complete << " complete frames\n";
  }
  return kOk;
}

// Adds what decoding finds to the damage the scan already listed, then prints it all as one list.
// This is why scan is not const here.
int Check(const std::string& path) {
  Input in(path);
  if (in.exitCode != kOk) return in.exitCode;
  const MappedFile& file = in.file;
  npk::TRecordingScan& scan = in.scan;
  npk::TJPEGFileDecompressor decoder;
  std::string warning;
  // Each warning overwrites the one before, so a frame is reported with its last one.
  decoder.OnWarning = [&](const std::string& w) { warning = w; };
  ProgressLine line("checking frame");
  for (size_t k = 0; k < scan.frames.size(); ++k) {
    line(k, scan.frames.size());
    const auto& fr = scan.frames[k];
    if (!fr.complete) continue;  // already listed as damage
    // Without this, a sound frame would be blamed for the warning of an earlier one.
    warning.clear();
    // This stream hides the outer in, the Input, until the end of the loop body.
    npk::TMemoryStream in(FrameBytes(file, fr));
    try {
      // The picture is thrown away; what counts is whether decoding throws or warns. An exception
      // is noted as damage and the loop goes on, so one bad frame does not hide later ones.
      decoder.DecodeToBitmap(in);
      // Frames are numbered from 1, as in the file names that Frames writes, so frame 7 here is
      // frame-000007.jpg there.
      if (!warning.empty())
        scan.damage.push_back("frame " + std::to_string(k + 1) + " at offset " + std::to_string(fr.offset) +
                              ": " + warning);
    } catch (const std::exception& e) {
      scan.damage.push_back("frame " + std::to_string(k + 1) + " at offset " + std::to_string(fr.offset) +
                            " does not decode: " + e.what());
    }
  }
  // An AVI closed before its first frame is a sound file of no frames.
  if (scan.frames.empty() && scan.kind != npk::RecordingKind::Avi) scan.damage.push_back("no frames");
  for (const auto& d : scan.damage) std::cout << path << ": " << d << "\n";
  // A single entry, even a mere decoder warning, makes the exit code 1. The list goes to stdout
  // because it is this command's result.
  if (!scan.damage.empty()) return kDamaged;
  std::cout << path << ": ok, " << scan.frames.size() << " frames\n";
  return kOk;
}

// Writes the frames' bytes as they are in the recording, without decoding them. Damage and cut
// frames are reported on stderr, but do not change the exit code.
int Frames(const std::string& path, const std::string& dir) {
  Input in(path);
  if (in.exitCode != kOk) return in.exitCode;
  const MappedFile& file = in.file;
  const npk::TRecordingScan& scan = in.scan;
  std::error_code ec;
  // The error code is not looked at here. If the directory is missing, opening the first frame's
  // file fails below and gives kCannotWrite.
  std::filesystem::create_directories(dir, ec);
  ProgressLine line("writing frame");
  size_t cut = 0;
  for (size_t k = 0; k < scan.frames.size(); ++k) {
    line(k, scan.frames.size());
    char name[32];
    // Six digits keep the names in order when sorted; larger numbers just get longer. The buffer
    // fits the longest 64-bit number: 7 + 20 + 4 characters and the closing zero make 32.
    std::snprintf(name, sizeof name, "/frame-%06zu.jpg", k + 1);
    const auto bytes = FrameBytes(file, scan.frames[k]);
    // An existing file of that name is overwritten.
    std::ofstream out(dir + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show up only here. Testing the stream before
    // this would miss it.
    out.close();
    if (!out) {
      std::cerr << "npkalto-rec: cannot write " << dir << name << "\n";
      return kCannotWrite;
    }
    // Cut frames are written as well, which keeps file numbers in step with the frame numbers of
    // Check. ToAvi leaves them out.
    if (!scan.frames[k].complete) {
      ++cut;
      std::cerr << "npkalto-rec: frame-" << k + 1 << " is cut short\n";
    }
  }
  for (const auto& d : scan.damage) std::cerr << "npkalto-rec: " << path << ": " << d << "\n";
  std::cout << scan.frames.size() << " frames written to " << dir;
  if (cut) std::cout << " (" << cut << " cut short)";
  std::cout << "\n";
  return kOk;
}

int ToAvi(const std::string& path, const std::string& outPath, int width, int height) {
  std::error_code ec;
  // Compares the files themselves and not the names, so a link or another spelling of the path is
  // caught too. It must come before the writer opens outPath, which would replace the recording
  // while it is being read. If outPath does not exist yet, the call gives false and sets ec.
  if (std::filesystem::equivalent(path, outPath, ec)) {
    std::cerr << "npkalto-rec: " << outPath << " is the input file\n";
    return kUsage;
  }
  // Read before the output is created, so an unusable input leaves an existing output file
  // untouched.
  Input in(path);
  if (in.exitCode != kOk) return in.exitCode;
  const MappedFile& file = in.file;
  const npk::TRecordingScan& scan = in.scan;
  // Zero means that no size was asked for. The loop looks at both again before each frame to
  // decide on resizing.
  int32_t aviWidth = width, aviHeight = height;
  npk::TAviWriter writer(aviWidth, aviHeight);
  writer.AviFileName = outPath;
  writer.ReplaceExisting = true;  // the command line named it
  // The header is tried only once the file has been created; either failure ends the command with
  // the writer's own message.
  if (!writer.AviCreateFile() || !writer.AviWriteHeader()) {
    std::cerr << "npkalto-rec: " << writer.LastError() << "\n";
    return kCannotWrite;
  }
  ProgressLine line("converting frame");
  size_t written = 0;
  for (size_t k = 0; k < scan.frames.size(); ++k) {
    line(k, scan.frames.size());
    const auto& fr = scan.frames[k];
    // Skipped frames are not counted in written, so the total at the end can be lower than the
    // number of frames scanned.
    if (!fr.complete) continue;
    // As the viewer does: once a size is known, frames of another size are re-encoded to it.
    writer.AviResize = aviWidth > 0 || aviHeight > 0;
    // The text follows its own frame, and is not written if the frame failed. The first failure
    // ends the conversion, closing the writer after its message is printed.
    if (!writer.AviWriteFrame(FrameBytes(file, fr)) || !writer.AviWriteText(fr.text)) {
      std::cerr << "npkalto-rec: " << writer.LastError() << "\n";
      writer.AviClose();
      return kCannotWrite;
    }
    ++written;
  }
  // Closed before the summary, so that success is reported after the writer has finished.
  writer.AviClose();
  for (const auto& d : scan.damage) std::cerr << "npkalto-rec: " << path << ": " << d << "\n";
  std::cout << written << " frames written to " << outPath;
  if (writer.AviPart > 1) std::cout << " (in " << writer.AviPart << " files)";
  std::cout << "\n";
  return kOk;
}

// Takes digits only, so signs, spaces and units are refused. At most five of them keep stoi below
// 100000, where it cannot overflow or throw. 0 and 65500 pass, 65501 does not.
std::optional<int> SizeArg(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int v = std::stoi(text);
  return v <= 65500 ? std::optional<int>(v) : std::nullopt;
}

// A Matroska or MP4 file, by its first bytes.
bool IsRemuxedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // A file that cannot be opened or has fewer than 8 bytes gives false. It then goes to Info or
  // Check, where Input reports what is wrong with it.
  return in.gcount() == sizeof head && npkrec::LooksRemuxed(head);
}

int Usage(const std::string& message) {
  std::cerr << "npkalto-rec: " << message << " (see --help)\n";
  return kUsage;
}

}  // namespace

// Picks the command by name and number of arguments, and returns its result as the exit status.
// What matches no branch falls through to the usage errors at the end.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kHelp;
    return kOk;
  }
  if (args[0] == "--version") {
    std::cout << "npkalto-rec " << NPK_VERSION << '\n';
    return kOk;
  }
  const std::string& command = args[0];
  if ((command == "info" || command == "check") && args.size() == 2) {
    // Matroska and MP4 are told by content and not by the file's extension, and go to the
    // libavformat reader; the rest goes to the scanner used here.
    if (IsRemuxedFile(args[1]))
      return command == "info" ? npkrec::RemuxedInfo(args[1]) : npkrec::RemuxedCheck(args[1]);
    return command == "info" ? Info(args[1]) : Check(args[1]);
  }
  if (command == "frames" && args.size() == 3) return Frames(args[1], args[2]);
  // These two get what follows their name and check the arguments themselves, so a wrong count is
  // reported there.
  if (command == "index") return npkrec::IndexCommand({args.begin() + 1, args.end()});
  if (command == "export") return npkrec::ExportCommand({args.begin() + 1, args.end()});
  if (command == "avi" && args.size() >= 3) {
    int width = 0, height = 0;
    // Options come in pairs after the two file names. "avi a.mjp b.avi --width 640" has five
    // entries: i = 3 reads the name and entry 4 the value, then i = 5 ends the loop.
    for (size_t i = 3; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) return Usage("'" + args[i] + "' needs a value");
      // The value is tested before the option's name, so an unknown option with a value that is no
      // size is reported as a bad size.
      const auto v = SizeArg(args[i + 1]);
      if (!v) return Usage("bad size '" + args[i + 1] + "'");
      if (args[i] == "--width")
        width = *v;
      else if (args[i] == "--height")
        height = *v;
      else
        return Usage("unknown option '" + args[i] + "'");
    }
    return ToAvi(args[1], args[2], width, height);
  }
  // A known command gets here only with the wrong number of arguments, which deserves a different
  // message from an unknown name.
  if (command == "info" || command == "check" || command == "frames" || command == "avi")
    return Usage("wrong arguments for '" + command + "'");
  return Usage("unknown command '" + command + "'");
}
