// The whole frame path fed from memory: bytes into the control's receive
// buffer in chunks, as the socket would deliver them, and the frame loop run
// after each chunk: scanner, decoder, comment, zones, alarm lists, turning,
// panels and painting. Real controls on the offscreen platform, no socket.
//
// Input: byte 0 picks the panel layout, byte 1 the flags (turn, grey, speed
// test), byte 2 the chunk size; the rest is the stream.
#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/NPKaltoImpl.h"
#include "pipeline/mwajpeg.h"

namespace {

struct Layout {
  const char* url;
  const char* split;
};

// One, two side by side, two stacked, four, nine and sixteen panels.
const Layout kLayouts[] = {
    {"http://127.0.0.1:1/display_pic.cgi?cam=1", "V"},   {"http://127.0.0.1:1/display_pic.cgi?seq=3", "V"},
    {"http://127.0.0.1:1/display_pic.cgi?seq=5", "H"},   {"http://127.0.0.1:1/display_pic.cgi?seq=F", "V"},
    {"http://127.0.0.1:1/display_pic.cgi?seq=1FF", "V"}, {"http://127.0.0.1:1/display_pic.cgi?seq=FFFF", "V"},
};
constexpr size_t kLayoutCount = std::size(kLayouts);

// Small panels: painting stretches every frame, and a small area keeps it quick.
constexpr int kWidth = 240, kHeight = 200;

QWidget* gHost = nullptr;
npk::TNPKaltoPlugin* gControls[kLayoutCount] = {};

void WriteSettings(const std::string& dir) {
  // Debug mode: nothing connects, and every decode error goes through the log.
  // Zones, statistics and alarm lists on; a one-megapixel limit keeps an
  // input fast while the limit's path is still taken. Frames are decoded on
  // this thread, so that an input runs alike every time (the workers have
  // tests of their own, also under the thread sanitizer).
  const std::string ini =
      "[General]\ndebug=TRUE\nstats=TRUE\nvmdactive=TRUE\nlistbox=3\nlistmax=50\nmaxpixels=1000000\ndecodethreads=1\n"
      "logfile=/dev/null\n[Datetime]\nutcoffset=60\n";
  std::FILE* f = std::fopen((dir + "/NPKalto.ini").c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(ini.data(), 1, ini.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char dirTemplate[] = "/tmp/npkalto-fuzz-XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) std::abort();
  setenv("NPKALTO_CONFIG_DIR", dir, 1);
  WriteSettings(dir);

  static int argc = 1;
  static char name[] = "fuzz_frameloop";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  gHost = new QWidget;
  gHost->resize(kWidth, kHeight);
  for (size_t i = 0; i < kLayoutCount; ++i) {
    auto* c = new npk::TNPKaltoPlugin(gHost);
    c->Initialize();
    c->setGeometry(0, 0, kWidth, kHeight);
    auto bag = std::make_shared<npk::TPropertyBag>();
    bag->Write("URL", kLayouts[i].url);
    bag->Write("width", std::to_string(kWidth));
    bag->Write("height", std::to_string(kHeight));
    bag->Write("split", kLayouts[i].split);
    c->Load(bag, std::make_shared<npk::TErrorLog>());
    c->CheckURL();
    c->hide();
    gControls[i] = c;
  }
  gHost->show();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  npk::TNPKaltoPlugin& c = *gControls[data[0] % kLayoutCount];
  const uint8_t flags = data[1];
  // Chunks of 1 to 10000 bytes, the most one read takes; small ones are likelier.
  const size_t chunk = data[2] < 128 ? 1 + data[2] : 1 + (size_t{data[2]} - 128) * 78;
  data += 3;
  size -= 3;

  c.show();
  c.Automation.FlipSetting = (flags & 1) ? 1 : 0;
  c.JPEGFileDecompressor1->GrayScaleOutput = (flags & 2) != 0;
  c.Display.BwTest = (flags & 4) != 0;
  c.Connection.ResetBuffer();
  for (size_t offset = 0; offset < size; offset += chunk) {
    const size_t n = std::min(chunk, size - offset);
    // The connection aborts when a read does not fit; the restart empties the buffer.
    if (c.Connection.BufLen + static_cast<int64_t>(n) > npk::kRecvBufferSize) c.Connection.ResetBuffer();
    std::memcpy(c.Connection.RecvBuffer.get() + c.Connection.BufLen, data + offset, n);
    c.Connection.BufLen += static_cast<int32_t>(n);
    c.Mainloop();
    if (c.Connection.BufLen < 0 || c.Connection.BufLen > npk::kRecvBufferSize) std::abort();
  }
  QApplication::processEvents();
  c.hide();
  return 0;
}
