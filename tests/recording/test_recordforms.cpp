// Names and record forms of recording files, and the recording reader on
// each kind, whole and damaged.
#include <gtest/gtest.h>

#include "RecordingTestSupport.h"
#include "recording/DiskSpaceKludge.h"
#include "recording/RecordForms.h"
#include "recording/RecordingFolder.h"
#include "recording/RecordingReader.h"

using rectest::Frame;

namespace {

// Joins the parts in order with nothing between them. A part may be a plain byte list, which is
// how the cases below put garbage between frames.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The header takes two or six bytes, so only the first n bytes of the array go before the frame.
// Its byte layout is checked on its own in MjpRecordHeaders.
std::vector<uint8_t> MjpRecord(const std::vector<uint8_t>& frame) {
  std::array<uint8_t, 6> head{};
  const size_t n = npk::MjpRecordHeader(frame.size(), head);
  return Concat({std::vector<uint8_t>(head.begin(), head.begin() + static_cast<long>(n)), frame});
}

// A frame of more than 65536 bytes: two large comments around a small picture.
std::vector<uint8_t> LargeFrame() {
  npktest::JpegRecipe r;
  // Two comments are needed because the 16-bit length of a JPEG segment keeps a single one below
  // 65536 bytes. Together they give 80000.
  r.comments = {std::string(40000, 'a'), std::string(40000, 'b')};
  return npktest::MakeJpeg(r);
}

}  // namespace

TEST(RecordForms, KindsAndGeneratedNames) {
  struct Kind {
    std::string name, kind;
    bool generated;
  } kinds[] = {
      {"cam.mjp", "mjp", false}, {"CAM.AVI", "avi", false}, {"camera", "mjp", false},
      {"a.jp", "jp", true},      {"*.avi", "avi", true},    {"TRUE", "mjp", true},
      {"", "mjp", true},         {"a.b.Jpg", "jpg", false}, {"name.", "", false},
  };
  // The kind comes out in lower case, and a name without a dot counts as mjp. "name." has an empty
  // kind and still isn't replaced by a generated name.
  for (const auto& k : kinds) {
    EXPECT_EQ(npk::DownloadKindOf(k.name), k.kind) << k.name;
    EXPECT_EQ(npk::WantsGeneratedName(k.name), k.generated) << k.name;
  }
  const npk::TCivilTime at{2026, 12, 23, 14, 5, 9};
  EXPECT_EQ(npk::GeneratedFileName("192.0.2.7", 15, at, "mjp"), "192_0_2_7_23122026_140509.mjp");
  EXPECT_EQ(npk::GeneratedFileName("cameras.example.org", 7, at, "avi"), "cameras_23122026_140509.avi");
  EXPECT_EQ(npk::GeneratedFileName("192.0.2.7", -1, at, "avi"), "_23122026_140509.avi");
}

TEST(RecordForms, PathsDrivesAndExtensions) {
  struct Drive {
    char letter;
    int32_t number;
  } drives[] = {{'a', 1}, {'D', 4}, {'z', 26}, {'/', 3}, {'\0', 3}, {'1', 3}};
  // Letters count from 1 in either case, and a character that isn't a letter gives 3. The failure
  // text prints the number of the character, since '\0' would not show.
  for (const auto& d : drives) EXPECT_EQ(npk::DriveLetterToNumber(d.letter), d.number) << int(d.letter);
  // The dot in "/rec.d" belongs to a folder and must not be taken for the start of an extension.
  // The lines below repeat this with names that have no extension at all.
  EXPECT_EQ(npk::ChangeFileExtension("/rec.d/cam.MJP", ".jpg"), "/rec.d/cam.jpg");
  EXPECT_EQ(npk::ChangeFileExtension("/rec.d/camera", ".jpg"), "/rec.d/camera.jpg");
  EXPECT_EQ(npk::FileExtension("/rec.d/camera"), "");
  // The part number goes before the extension, which keeps its case.
  EXPECT_EQ(npk::SplitPartName("/rec/cam.AVI", 2), "/rec/cam-2.AVI");
  EXPECT_EQ(npk::SplitPartName("/rec.d/cam", 3), "/rec.d/cam-3");
  EXPECT_GT(npk::DiskFree("/"), 0);
  // A folder that can't be asked gives -1, which stays distinct from a full disk with 0 bytes
  // free.
  EXPECT_EQ(npk::DiskFree("/no/such/directory"), -1);
}

TEST(RecordForms, MjpRecordHeaders) {
  // Up to 65535 the size is two bytes, high byte first: 5001 is 0x1389. From 65536 on, two zero
  // bytes announce a four-byte size, so 200000, which is 0x00030D40, becomes 0, 0, 0, 3, 0x0D,
  // 0x40.
  struct Case {
    size_t size;
    std::vector<uint8_t> header;
  } cases[] = {
      {5001, {0x13, 0x89}},
      {65535, {0xFF, 0xFF}},
      {65536, {0, 0, 0, 1, 0, 0}},
      {200000, {0, 0, 0, 0x03, 0x0D, 0x40}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 6> h{};
    const size_t n = npk::MjpRecordHeader(c.size, h);
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + static_cast<long>(n)), c.header) << c.size;
  }
}

TEST(RecordingReader, JpegLengthFollowsTheStructure) {
  const auto f = Frame(40, 24, "c");
  EXPECT_EQ(npk::JpegLength(f), f.size());
  // Only the first image is measured, which is what lets the reader split frames that stand back
  // to back.
  EXPECT_EQ(npk::JpegLength(Concat({f, f})), f.size());
  npktest::JpegRecipe progressive;
  progressive.progressive = true;
  const auto p = npktest::MakeJpeg(progressive);
  EXPECT_EQ(npk::JpegLength(p), p.size());
  // The cuts fall before the start marker, inside it, inside the next marker, in the middle, and
  // one byte before the end of the closing marker. A JPEG lacking even its last byte has no
  // length.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, f.size() / 2, f.size() - 1})
    EXPECT_FALSE(npk::JpegLength(std::span(f).first(cut))) << cut;
  // A start marker followed at once by an end marker is well formed as markers go, but it holds no
  // picture.
  EXPECT_FALSE(npk::JpegLength(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9})) << "no image";
}

TEST(RecordingReader, EachKindWholeAndDamaged) {
  const auto a = Frame(40, 24, "one", 1), b = Frame(40, 24, "two", 2), c = Frame(40, 24, "three", 3);
  const auto big = LargeFrame();
  // Without this size the mjp cases would never reach the six-byte header.
  ASSERT_GE(big.size(), npk::kMjpLargeFrame);
  const auto mjp = Concat({MjpRecord(a), MjpRecord(big), MjpRecord(b)});
  // The 16-bit form of a large frame, as a writer without our large form leaves it.
  const std::vector<uint8_t> legacy =
      Concat({{static_cast<uint8_t>(big.size() >> 8), static_cast<uint8_t>(big.size())}, big, MjpRecord(b)});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    npk::RecordingKind kind;
    std::vector<std::vector<uint8_t>> frames;  // the complete ones
    size_t cut;                                // frames cut short
    // Kept apart from cut because garbage between whole frames is damage though no frame is short.
    // So is a lone header byte at the end of an mjp file.
    bool damaged;
  } cases[] = {
      {"one JPEG", a, npk::RecordingKind::Jpeg, {a}, 0, false},
      {"frames back to back", Concat({a, b, c}), npk::RecordingKind::Frames, {a, b, c}, 0, false},
      {"back to back, cut",
       Concat({a, b, std::vector<uint8_t>(c.begin(), c.begin() + 100)}),
       npk::RecordingKind::Frames,
       {a, b},
       1,
       true},
      {"back to back, garbage between",
       Concat({a, {1, 2, 3, 4}, b}),
       npk::RecordingKind::Frames,
       {a, b},
       0,
       true},
      {"mjp with a large frame", mjp, npk::RecordingKind::Mjp, {a, big, b}, 0, false},
      {"mjp, cut in a record",
       std::vector<uint8_t>(mjp.begin(), mjp.end() - 50),
       npk::RecordingKind::Mjp,
       {a, big},
       1,
       true},
      {"mjp, cut in a header", Concat({MjpRecord(a), {0x00}}), npk::RecordingKind::Mjp, {a}, 0, true},
      {"mjp, 16-bit length of a large frame", legacy, npk::RecordingKind::Mjp, {big, b}, 0, true},
      {"mjp, garbage between records",
       Concat({MjpRecord(a), {9, 9, 9}, MjpRecord(b)}),
       npk::RecordingKind::Mjp,
       {a, b},
       0,
       true},
      {"no recording", {1, 2, 3, 4, 5}, npk::RecordingKind::Unknown, {}, 0, true},
      {"empty", {}, npk::RecordingKind::Unknown, {}, 0, true},
  };
  for (const auto& k : cases) {
    const auto scan = npk::ScanRecording(k.file);
    EXPECT_EQ(scan.kind, k.kind) << k.name;
    EXPECT_EQ(rectest::FramesOf(k.file), k.frames) << k.name;
    size_t cut = 0;
    // An incomplete frame adds one. ScanRecording lists such frames, while the expected list above
    // holds the whole ones only.
    for (const auto& f : scan.frames) cut += !f.complete;
    EXPECT_EQ(cut, k.cut) << k.name;
    // The text looks at damage[0] only if there is one, as this check can also fail because
    // expected damage was not found.
    EXPECT_EQ(!scan.damage.empty(), k.damaged)
        << k.name << (scan.damage.empty() ? "" : ": " + scan.damage[0]);
  }
}

TEST(RecordingReader, EveryPrefixOfARecordingIsReadWithinItsBytes) {
  // As a crash may cut a file anywhere: no prefix is misread or read past.
  const auto a = Frame(24, 16, "one", 1), b = Frame(24, 16, "two", 2);
  const auto mjp = Concat({MjpRecord(a), MjpRecord(b)});
  for (size_t n = 0; n <= mjp.size(); ++n) {
    // Each prefix gets a vector of its own, so its end is the end of the data and not just a point
    // inside a longer buffer.
    const std::vector<uint8_t> prefix(mjp.begin(), mjp.begin() + static_cast<long>(n));
    const auto frames = rectest::FramesOf(prefix);
    // The first frame counts once its two header bytes and all its own bytes are there, the second
    // only in the whole file. For a first frame of 700 bytes, prefixes 0 to 701 hold none and 702
    // holds one.
    const size_t want = n >= mjp.size() ? 2 : n >= 2 + a.size() ? 1 : 0;
    ASSERT_EQ(frames.size(), want) << n;
  }
}

TEST(RecordForms, TheRecordingFolderAndTheStreamsOwnEnd) {
  // The user's folder as the settings file gives it; a generated name's kind.
  EXPECT_EQ(npk::UserRecordingFolder("", "/home/u/Videos/NPKalto", "/tmp"), "/home/u/Videos/NPKalto");
  // A relative folder is joined to the third argument, an absolute one ignores it, and an empty
  // one takes the second argument. Trailing slashes are dropped.
  EXPECT_EQ(npk::UserRecordingFolder("rec/", "/d", "/home/u"), "/home/u/rec");
  EXPECT_EQ(npk::UserRecordingFolder("/srv/rec//", "/d", "/home/u"), "/srv/rec");
  // Gives the path or, if there is one, the refusal, so that a single comparison covers both
  // outcomes.
  const auto generated = [](std::string_view directory, std::string_view kind) {
    const npk::TPlacement p =
        npk::PlaceGeneratedRecording("/rec", directory, kind, npk::kRemuxRecordingExtensions);
    return p.refusal.empty() ? p.place.Path() : p.refusal;
  };
  EXPECT_EQ(generated("gate", "mkv"), "/rec/gate/generated.mkv");
  EXPECT_EQ(generated("", "txt"), "file name *.txt does not end in .mkv or .mp4");
  EXPECT_EQ(generated("/srv", "mkv"), "a page records only into the recording folder (/rec)");
  EXPECT_EQ(npk::PlaceRecording("", "", "cam.mkv", npk::kRemuxRecordingExtensions).refusal,
            "no recording folder");

  // The last boundary decides: a closing one with an ordinary one after it doesn't end the stream,
  // but trailing text does no harm. An empty boundary name doesn't count, nor does one of 71
  // characters, one more than multipart allows.
  struct Tail {
    std::string bytes;
    bool closing;
  } tails[] = {
      {"\r\n--frame--\r\n", true},
      {"--frame--", true},
      {"\r\n--frame--\r\nepilogue\r\n", true},
      {"", false},
      {"\r\n", false},
      {"\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\n", false},
      {"\r\n--frame--\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8\xff", false},
      {"\r\n----\r\n", false},
      {"\r\n--" + std::string(71, 'x') + "--\r\n", false},
  };
  for (const auto& t : tails) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(t.bytes.data()), t.bytes.size());
    EXPECT_EQ(npk::EndsWithClosingBoundary(bytes), t.closing) << t.bytes;
  }
}

TEST(RecordForms, ThePicturesOfACutFrameAndWhatARecordingLooksLike) {
  npktest::JpegRecipe grey;
  grey.components = 1;
  const auto g = npktest::MakeJpeg(grey), c = Frame(48, 32, "NUMBER:1\n");
  const std::string between = "\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\n";
  const std::vector<uint8_t> junk(between.begin(), between.end());
  auto cut = c;
  // Forty bytes of the end go and an end marker is put back, so the frame closes properly but
  // lacks picture data. It must still be returned, byte for byte.
  cut.resize(c.size() - 40);
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  using Pictures = std::vector<std::vector<uint8_t>>;
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    Pictures pictures;
  } cases[] = {
      {"one picture", c, {c}},
      {"greyscale ones before it", Concat({g, junk, g, junk, c}), {g, g, c}},
      {"a damaged one after a whole one", Concat({g, junk, cut}), {g, cut}},
      {"no whole picture", cut, {cut}},
  };
  for (const auto& k : cases) {
    Pictures got;
    // The pictures are copied into vectors of their own so that they can be compared with the
    // expected ones.
    for (const auto p : npk::PicturesOf(k.frame)) got.emplace_back(p.begin(), p.end());
    EXPECT_EQ(got, k.pictures) << k.name;
  }

  struct Start {
    std::vector<uint8_t> bytes;
    bool recording;
  } starts[] = {
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'A', 'V', 'I', ' '}, true},
      {c, true},
      {MjpRecord(c), true},
      {MjpRecord(LargeFrame()), true},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}, false},
      {{'m', 'y', ' ', 'n', 'o', 't', 'e', 's'}, false},
      {{}, false},
      {{0xFF, 0xD8}, false},
  };
  for (const auto& s : starts) {
    const std::span<const uint8_t> bytes(s.bytes);
    // Twelve bytes reach just far enough for "AVI " after "RIFF" and the size, and past the
    // six-byte header of a large record. The minimum is needed because first() must not ask for
    // more than a short input holds.
    EXPECT_EQ(npk::LooksLikeRecording(bytes.first(std::min<size_t>(bytes.size(), 12))), s.recording)
        << s.bytes.size();
  }
}
