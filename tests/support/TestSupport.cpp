/*
 * Helpers that the tests use to build and decode JPEG fixtures, run child processes and talk to
 * the camera server, plus the main() of the test programs. main() points the environment at a
 * temporary directory before Qt and the tests start, so child processes started later see the same
 * directories. A CamServer starts its process in the constructor and learns the port from the
 * child's stdout; HttpGet then connects to that port. Waiting for that port goes through WaitFor,
 * which keeps the Qt event loop turning so that process output can arrive.
 */
#include "TestSupport.h"

#include "JpegScans.h"
#include "ReferenceDecoder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace npktest {

// The condition is evaluated repeatedly, even again after it has held, so it must tolerate extra
// calls. It gets one last check after the deadline, so a result that came with the final event
// pass still counts.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    if (deadline.hasExpired()) return cond();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents returns at once when nothing is pending; the short sleep keeps the loop from
    // spinning.
    if (!cond()) QThread::msleep(1);
  }
  return true;
}

// libjpeg's standard error handler exits the process on a fatal error, so an invalid recipe ends
// the whole test program instead of returning an empty vector.
std::vector<uint8_t> MakeJpeg(const JpegRecipe& recipe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(recipe.width);
  cinfo.image_height = static_cast<JDIMENSION>(recipe.height);
  cinfo.input_components = recipe.components;
  cinfo.in_color_space = recipe.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space and overwrite the other settings, so quality, sampling
  // and scan choices have to come after this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, recipe.quality, TRUE);
  if (recipe.components == 3) {
    cinfo.comp_info[0].h_samp_factor = recipe.lumaH;
    cinfo.comp_info[0].v_samp_factor = recipe.lumaV;
  }
  if (recipe.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = recipe.arithmetic ? TRUE : FALSE;
  // cinfo keeps only a pointer into this vector, so it lives at function scope until compression
  // is finished.
  std::vector<jpeg_scan_info> scans;
  if (recipe.scanPerCoefficient) {
    scans = ScanPerCoefficient(recipe.components);
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers are legal only between jpeg_start_compress and the first scanline.
  for (const auto& c : recipe.comments)
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(c.data()),
                      static_cast<unsigned>(c.size()));
  std::vector<uint8_t> row(static_cast<size_t>(recipe.width) * recipe.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < recipe.width; ++x)
      for (int c = 0; c < recipe.components; ++c)
        row[static_cast<size_t>(x) * recipe.components + c] =
            recipe.pixel ? recipe.pixel(x, y, c) : static_cast<uint8_t>((x * 4 + y * 2 + c * 70) & 0xFF);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  // out and outSize are final only after jpeg_finish_compress. libjpeg allocated the buffer with
  // malloc and leaves it to the caller, hence the copy here and the free below.
  std::vector<uint8_t> result(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return result;
}

DecodedRef ReferenceDecode(const std::vector<uint8_t>& jpeg, bool grayscale, unsigned scaleDenom) {
  ReferenceDecoder decoder;
  decoder.Decode(jpeg.data(), jpeg.size(), grayscale ? JCS_GRAYSCALE : JCS_UNKNOWN, 1, scaleDenom);
  DecodedRef ref;
  ref.width = decoder.Width();
  ref.height = decoder.Height();
  ref.components = decoder.Components();
  for (int y = 0; y < ref.height; ++y)
    ref.pixels.insert(ref.pixels.end(), decoder.Row(y), decoder.Row(y) + decoder.Stride());
  return ref;
}

ProcessRun RunProcess(const QString& program, const QStringList& args, int timeoutMs,
                      const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  ProcessRun r;
  // A program that could not be started also ends up here, and is reported like a timeout: exit
  // code -1 and no output.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  // exitCode() means something only after a normal exit.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

// A failed start does not throw: port_ stays 0 and ok() returns false, so tests check ok() first.
CamServer::CamServer(const std::vector<std::string>& args) : proc_(std::make_unique<QProcess>()) {
  QStringList a{"--port", "0"};
  for (const auto& s : args) a << QString::fromStdString(s);
  proc_->setProcessChannelMode(QProcess::SeparateChannels);
  proc_->start(QStringLiteral(NPK_CAMSERVER_PATH), a);
  if (!proc_->waitForStarted(10000)) return;
  // The server prints "npkalto-camserver: listening on http://127.0.0.1:PORT/".
  QByteArray seen;
  WaitFor(
      [&] {
        // The line may arrive in pieces, so output is gathered until both the address and the
        // slash after the port are there.
        seen += proc_->readAllStandardOutput();
        const int at = seen.indexOf("127.0.0.1:");
        if (at < 0) return proc_->state() == QProcess::NotRunning;  // it failed to start: stop waiting
        const int end = seen.indexOf('/', at);
        if (end < 0) return false;
        port_ = seen.mid(at + 10, end - at - 10).toInt();
        return true;
      },
      15000);
}

CamServer::~CamServer() {
  if (proc_->state() != QProcess::NotRunning) {
    proc_->terminate();
    if (!proc_->waitForFinished(3000)) {
      proc_->kill();
      proc_->waitForFinished(3000);
    }
  }
}

std::string CamServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

const std::string& CamServer::Log() {
  // Each read hands over only new bytes, so they are collected in log_ for later calls to search
  // from the start.
  log_ += proc_->readAllStandardError().toStdString();
  return log_;
}

int CamServer::CountLogLines(const std::string& needle) {
  int count = 0;
  const std::string& log = Log();
  for (size_t at = 0; at < log.size();) {
    // A last line without a newline ends at log.size(). For "a\nb" the lines are [0,1) and [2,3),
    // then at becomes 4 and the loop stops.
    const size_t end = std::min(log.find('\n', at), log.size());
    if (std::string_view(log).substr(at, end - at).find(needle) != std::string_view::npos) ++count;
    at = end + 1;
  }
  return count;
}

std::string HttpGet(int port, const std::string& path, size_t maxBytes, int timeoutMs,
                    const std::string& extraHeaders) {
  QTcpSocket sock;
  sock.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!sock.waitForConnected(timeoutMs)) return {};
  const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
  sock.write(req.data(), static_cast<qint64>(req.size()));
  std::string got;
  QDeadlineTimer deadline(timeoutMs);
  while (got.size() < maxBytes && !deadline.hasExpired()) {
    // Waiting in 50 ms slices lets the loop look at the deadline often; a slice without data ends
    // the read only if the connection is gone and drained.
    if (sock.bytesAvailable() == 0 && !sock.waitForReadyRead(50)) {
      if (sock.state() != QAbstractSocket::ConnectedState && sock.bytesAvailable() == 0) break;
      continue;
    }
    const QByteArray chunk = sock.read(static_cast<qint64>(maxBytes - got.size()));
    got.append(chunk.constData(), static_cast<size_t>(chunk.size()));
  }
  return got;
}

}  // namespace npktest

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Every test program (ctest runs one per test) keeps to directories of its
  // own: a debug-mode test must not write the user's log or recordings, nor
  // any test read the user's settings or class registry. Children inherit them.
  QTemporaryDir root;
  if (!root.isValid()) {
    std::fprintf(stderr, "tests: cannot create a temporary directory\n");
    return 1;
  }
  for (const char* var :
       {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "NPKALTO_CONFIG_DIR", "XDG_VIDEOS_DIR"}) {
    // Each variable gets a subdirectory named after itself.
    const QString dir = root.filePath(QString::fromLatin1(var));
    QDir().mkpath(dir);
    qputenv(var, dir.toUtf8());
  }
  qputenv("NPKTEST_ROOT", root.path().toUtf8());
  // Qt picks its platform plugin while this object is built, so QT_QPA_PLATFORM must be set by
  // now. root is declared earlier and is therefore removed only after app is gone.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
