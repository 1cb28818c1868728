// Shared test helpers: the Qt application, waiting on conditions, JPEG
// fixtures made with plain libjpeg, and the camera server as a child process.
#pragma once

#include <QProcess>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace npktest {

// Runs the Qt event loop until cond() holds or timeoutMs has passed.
// Returns whether cond() held. Never a fixed sleep.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000);

struct JpegRecipe {
  int width = 64;
  int height = 48;
  int components = 3;  // 3 = colour (YCbCr), 1 = greyscale
  int quality = 90;
  std::vector<std::string> comments;  // one COM marker each, in order
  bool progressive = false;
  int lumaH = 2, lumaV = 2;  // colour: the luma's sampling factors (2 x 2 is 4:2:0)
  // Arithmetic coding instead of Huffman (the decoder reads both).
  bool arithmetic = false;
  // Progressive with one scan per component and coefficient after a shared DC
  // scan: 1 + 63 x components scans, legal and slow to decode.
  bool scanPerCoefficient = false;
  // Pixel source: (x, y, channel) -> sample; channel 0..2 as R, G, B (or grey).
  std::function<uint8_t(int, int, int)> pixel;
};

// Encodes a JPEG with libjpeg directly (independent of the code under test).
std::vector<uint8_t> MakeJpeg(const JpegRecipe& recipe);

// Reference decode with plain libjpeg; returns packed rows (width * components
// bytes each, top-down) in R,G,B order for colour. The settings mirror the
// viewer's decoder: fast integer DCT, no fancy upsampling, block smoothing on.
struct DecodedRef {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;
};
DecodedRef ReferenceDecode(const std::vector<uint8_t>& jpeg, bool grayscale = false, unsigned scaleDenom = 1);

// A program run to its end: its exit status (-1 when it crashed or ran past
// timeoutMs and was killed) and what it wrote.
struct ProcessRun {
  int exitCode = -1;
  std::string out, err;
};
ProcessRun RunProcess(const QString& program, const QStringList& args, int timeoutMs,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// The camera server as a child process on a kernel-chosen loopback port.
class CamServer {
 public:
  explicit CamServer(const std::vector<std::string>& args = {});
  ~CamServer();
  CamServer(const CamServer&) = delete;
  CamServer& operator=(const CamServer&) = delete;
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string baseUrl() const;  // "http://127.0.0.1:PORT"
  // Everything the server has logged on stderr so far, one line per event.
  const std::string& Log();
  // Log lines that contain `needle`.
  int CountLogLines(const std::string& needle);

 private:
  std::unique_ptr<QProcess> proc_;
  int port_ = 0;
  std::string log_;
};

// Reads everything the server sends for one GET of `path` until `maxBytes`
// arrived, the server closed, or timeoutMs passed. Includes the status line
// and headers. `extraHeaders` are raw lines ending in CR LF.
std::string HttpGet(int port, const std::string& path, size_t maxBytes, int timeoutMs = 10000,
                    const std::string& extraHeaders = {});

}  // namespace npktest
