/*
 * Runs two commands that share npk::TRecordingIndex and one way of reporting errors. Both bring
 * the index up to date through Refreshed before they ask it for cameras, parts or spans; export on
 * a single part scans that part instead. ExportCommand turns either way of naming a recording into
 * one TExportRequest with absolute wall times, and Report prints what ExportRecording did and
 * picks the exit code. Results go to stdout, messages and progress to stderr, so the output can be
 * piped.
 */
#include "ReviewCommands.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "platform/Clock.h"
#include "platform/TextConv.h"
#include "review/Export.h"
#include "review/RecordingIndex.h"

namespace npkrec {

namespace {

// The numbers must stay equal to those in main.cpp, which returns them unchanged as the process's
// exit status. 1 is left out because it means damage found by check.
enum Exit { kOk = 0, kUsage = 2, kCannotRead = 3, kCannotWrite = 4 };

int Usage(const std::string& message) {
  std::cerr << "npkalto-rec: " << message << " (see --help)\n";
  return kUsage;
}

std::string Size(int64_t bytes) {
  return npk::NumberOfBytes(static_cast<double>(bytes));
}

void ShowRefresh(const npk::TIndexRefresh& r, const std::string& dir) {
  for (const std::string& p : r.problems) std::cerr << "npkalto-rec: " << p << "\n";
  if (!r.writeError.empty())
    std::cerr << "npkalto-rec: " << r.writeError << " (the index of " << dir
              << " is used without being kept)\n";
}

// "Reading the index" lines: a file name when reading takes a while.
std::function<void(const std::string&)> IndexProgress() {
  // The returned function keeps its own copy of the start time, so the second is counted from here
  // and not from the first file. A quick refresh prints no names.
  const int64_t start = npk::TickCountMs();
  return [start](const std::string& name) {
    if (npk::TickCountMs() - start >= 1000) std::cerr << "npkalto-rec: indexing " << name << "\n";
  };
}

// Gives nullopt only when r.error is set. Unreadable parts and an index that could not be written
// are printed by ShowRefresh, and the command goes on.
std::optional<npk::TIndexRefresh> Refreshed(npk::TRecordingIndex& index) {
  npk::TIndexRefresh r = index.Refresh(IndexProgress());
  if (!r.error.empty()) {
    std::cerr << "npkalto-rec: " << r.error << "\n";
    return std::nullopt;
  }
  ShowRefresh(r, index.Directory());
  return r;
}

// A progress line on stderr, once the export has taken a second.
class TProgress {
 public:
  void operator()(double fraction) {
    const int64_t now = npk::TickCountMs();
    // Silent for the first second, then at most one line per 200 ms on a terminal, or per 2000 ms
    // when stderr goes to a file or pipe.
    if (now - start_ < 1000 || now - last_ < (tty_ ? 200 : 2000)) return;
    last_ = now;
    // Only the terminal form leaves the cursor on its line, so only then does the destructor have
    // to add the newline.
    shown_ = tty_;
    std::fprintf(stderr, tty_ ? "\rnpkalto-rec: exporting %.0f %%  " : "npkalto-rec: exporting %.0f %%\n",
                 fraction * 100);
  }
  ~TProgress() {
    if (shown_) std::fprintf(stderr, "\n");
  }

 private:
  int64_t start_ = npk::TickCountMs(), last_ = 0;
  bool tty_ = ::isatty(2) == 1;
  bool shown_ = false;
};

// A time of day alone means the latest day on which the camera recorded it.
npk::TWallUs OnRecordedDay(const std::vector<npk::TRecordedSpan>& spans, npk::TWallUs offset) {
  // Goes from the newest span to the oldest, so the first hit is the latest day. For a span from
  // Monday 22:00 to Tuesday 02:00 and an offset of 23:00, Tuesday 23:00 lies past the end, and
  // Monday 23:00 is returned.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    for (npk::TWallUs day = npk::LocalMidnight(it->endUs); day + 86400 * npk::kUsPerSecond > it->startUs;
         day = npk::LocalMidnight(day - 1)) {
      const npk::TWallUs t = npk::LocalTimeOfDay(day, offset);
      // The end is exclusive: a time equal to endUs does not count as recorded.
      if (t >= it->startUs && t < it->endUs) return t;
      // After a day of 23 hours, the loop's 24-hour bound alone could let in the day before the
      // span began.
      if (day <= npk::LocalMidnight(it->startUs)) break;
    }
  }
  // No span holds this time of day, so it is placed on the last recorded day, or on today without
  // any spans. The result then lies outside the spans.
  return npk::LocalTimeOfDay(npk::LocalMidnight(spans.empty() ? npk::WallNowUs() : spans.back().endUs),
                             offset);
}

int Report(const npk::TExportResult& r, const npk::TExportRequest& q, const std::string& camera) {
  if (!r.ok) {
    std::cerr << "npkalto-rec: " << r.error << "\n";
    // The exit code hangs on how the error text begins. Rewording these messages where they are
    // made would turn a 4 into a 3.
    const bool write = r.error.starts_with("cannot write") || r.error.starts_with("cannot create");
    return write ? kCannotWrite : kCannotRead;
  }
  if (!r.note.empty()) std::cerr << "npkalto-rec: " << q.outPath << ": " << r.note << "\n";
  std::cout << q.outPath << ": " << camera << " from " << npk::DateTimeText(r.startUs) << " to "
            << npk::DateTimeText(r.lastUs) << ", " << r.videoPackets << " pictures";
  if (r.audioPackets) std::cout << " and " << r.audioPackets << " audio packets";
  std::cout << " from " << r.parts << (r.parts == 1 ? " part" : " parts") << ", " << Size(r.bytes) << "\n";
  if (r.earlierUs > 0)
    std::cout << "starts " << npk::DurationText(r.earlierUs) << " before " << npk::DateTimeText(q.fromUs)
              << ", at the key frame before it\n";
  for (size_t k = 1; k < r.files.size(); ++k) std::cout << "continues in " << r.files[k] << "\n";
  return kOk;
}

}  // namespace

int IndexCommand(const std::vector<std::string>& args) {
  if (args.size() > 1) return Usage("wrong arguments for 'index'");
  npk::TRecordingIndex index(args.empty() ? "." : args[0]);
  const auto refresh = Refreshed(index);
  if (!refresh) return kCannotRead;
  std::cout << index.Directory() << ": " << refresh->files << " files, " << refresh->scanned << " read, "
            << refresh->kept << " as indexed, " << refresh->removed << " gone\n";
  for (const std::string& camera : index.Cameras()) {
    const std::vector<npk::TPartFacts> parts = index.Parts(camera);
    std::cout << "camera " << camera << ": " << parts.size() << (parts.size() == 1 ? " part" : " parts")
              << "\n";
    for (const npk::TPartFacts& p : parts) {
      std::cout << "  part " << std::filesystem::path(p.path).filename().string() << ": "
                << npk::DateTimeText(p.startUs) << " to " << npk::DateTimeText(p.endUs) << ", " << p.codec
                << " " << p.width << "x" << p.height << ", " << p.frames << " pictures";
      if (p.cut) std::cout << ", cut short";
      if (!p.timeFromFile) std::cout << ", time from the file's date";
      std::cout << "\n";
    }
    const std::vector<npk::TRecordedSpan> spans = index.Spans(camera);
    // Starts at 1 to compare each span with the one before it: three spans give two gaps, one span
    // or none gives no line.
    for (size_t k = 1; k < spans.size(); ++k)
      std::cout << "  gap " << npk::DateTimeText(spans[k - 1].endUs) << " to "
                << npk::DateTimeText(spans[k].startUs) << " ("
                << npk::DurationText(spans[k].startUs - spans[k - 1].endUs) << ")\n";
  }
  return kOk;
}

int ExportCommand(const std::vector<std::string>& args) {
  std::string camera, from, to, dir = ".", part, out;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--camera" || a == "--from" || a == "--to" || a == "--dir") {
      if (k + 1 >= args.size()) return Usage("'" + a + "' needs a value");
      // The nested choice picks the variable to fill, and ++k then steps over the value. An option
      // given twice keeps its last value.
      std::string& v = a == "--camera" ? camera : a == "--from" ? from : a == "--to" ? to : dir;
      v = args[++k];
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option '" + a + "'");
    } else if (part.empty() && out.empty() && camera.empty()) {
      part = a;  // the first name: a part, unless --camera came before it
    } else if (out.empty()) {
      out = a;
    } else {
      return Usage("wrong arguments for 'export'");
    }
  }
  // With "export OUT --camera NAME" the output was read before the camera and landed in part, so
  // it is moved. With "export A --camera NAME B" both are filled, nothing is swapped, and the
  // check for both below refuses it.
  if (!camera.empty() && !part.empty() && out.empty()) std::swap(part, out);
  if (out.empty() && !part.empty() && camera.empty()) return Usage("'export' needs an output file");
  if (from.empty() || to.empty()) return Usage("'export' needs --from and --to");
  if (!camera.empty() && !part.empty()) return Usage("give --camera or a part, not both");
  if (camera.empty() && part.empty()) return Usage("'export' needs --camera NAME or a part");

  npk::TExportRequest q;
  q.outPath = out;
  TProgress progress;
  // Captured by reference so that one TProgress keeps the timing. Copies would each run the
  // destructor and print their own newline.
  q.progress = [&progress](double f) { progress(f); };
  if (!part.empty()) {
    const auto fromOffset = npk::ParseOffset(from), toOffset = npk::ParseOffset(to);
    if (!fromOffset || !toOffset) return Usage("--from and --to are seconds into the part (75, 75.5, 1:15)");
    std::string error;
    const auto facts = npk::ScanPart(part, {}, error);
    if (!facts) {
      std::cerr << "npkalto-rec: " << error << "\n";
      return kCannotRead;
    }
    q.parts = {*facts};
    // Offsets count from the part's own start: "1:15" becomes startUs plus 75 seconds.
    q.fromUs = facts->startUs + *fromOffset;
    q.toUs = facts->startUs + *toOffset;
    const npk::TExportResult r = npk::ExportRecording(q);
    return Report(r, q, facts->camera);
  }

  npk::TRecordingIndex index(dir);
  if (!Refreshed(index)) return kCannotRead;
  const std::vector<npk::TPartFacts> parts = index.Parts(camera);
  if (parts.empty()) {
    std::cerr << "npkalto-rec: no recording of camera '" << camera << "' in " << dir;
    const std::vector<std::string> cameras = index.Cameras();
    // The first name opens the bracket and later ones get a comma, as in "(there are: a, b)".
    // Without cameras it is neither opened nor closed.
    for (size_t k = 0; k < cameras.size(); ++k) std::cerr << (k ? ", " : " (there are: ") << cameras[k];
    std::cerr << (cameras.empty() ? "" : ")") << "\n";
    return kCannotRead;
  }
  const auto typedFrom = npk::ParseTypedTime(from), typedTo = npk::ParseTypedTime(to);
  if (!typedFrom || !typedTo)
    return Usage(
        "a time is 'YYYY-MM-DD hh:mm:ss' (local time; 'Z' or '+01:00' at the end for another zone) or "
        "'hh:mm:ss'");
  const std::vector<npk::TRecordedSpan> spans = index.Spans(camera);
  // dayOnly means that no date was typed; value is then an offset into a day and not a wall time.
  q.fromUs = typedFrom->dayOnly ? OnRecordedDay(spans, typedFrom->value) : typedFrom->value;
  if (typedTo->dayOnly) {
    // An end without a date belongs to the day of the start, even if the start was typed with one.
    q.toUs = npk::LocalTimeOfDay(npk::LocalMidnight(q.fromUs), typedTo->value);
    // An end not after the start means the next day: 23:50 to 00:10 becomes 20 minutes. 25 hours
    // past midnight reach the next date whether the day has 23, 24 or 25 hours; 24 would fall
    // short on the longest.
    if (q.toUs <= q.fromUs)
      q.toUs = npk::LocalTimeOfDay(
          npk::LocalMidnight(q.fromUs) + 86400 * npk::kUsPerSecond + 3600 * npk::kUsPerSecond,
          typedTo->value);
  } else {
    q.toUs = typedTo->value;
  }
  // The camera's whole list goes in; fromUs and toUs tell the export which stretch is wanted.
  q.parts = parts;
  const npk::TExportResult r = npk::ExportRecording(q);
  return Report(r, q, camera);
}

}  // namespace npkrec
