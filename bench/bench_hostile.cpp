// The viewer (in this process, on the Qt event loop) against a hostile
// loopback server that sends, as fast as it is read, small frames whose
// headers claim 8192 x 8192 pixels. Reports the longest stall of the event
// loop (a 10 ms timer's largest gap), how late a 3-second run ends (as
// --exit-after would), the peak RSS and the frames decoded.
//
//   bench_hostile [--seconds S] [--maxpixels N]
//     --maxpixels: the decoder's pixel limit (default: the decoder's own)
//   bench_hostile --serve   (the server side, started by the benchmark itself)
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "control/NPKaltoImpl.h"
#include "pipeline/mwajpeg.h"

namespace {

// A small colour JPEG whose frame header is then made to claim 8192 x 8192.
QByteArray HostileFrame() {
  QImage picture(16, 16, QImage::Format_BGR888);
  picture.fill(Qt::darkCyan);
  npk::TJPEGFileCompressor encoder;
  encoder.Comment = "NUMBER:1\nNAME:claims 8192x8192\n" + std::string(520, '.');
  npk::TMemoryStream out;
  encoder.CompressToStream(picture, out);
  QByteArray jpeg(reinterpret_cast<const char*>(out.Bytes().data()),
                  static_cast<qsizetype>(out.Bytes().size()));
  for (qsizetype i = 2; i + 8 < jpeg.size(); ++i)
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xC0) {
      jpeg[i + 5] = char(0x20), jpeg[i + 6] = 0;  // height 8192
      jpeg[i + 7] = char(0x20), jpeg[i + 8] = 0;  // width 8192
      break;
    }
  return jpeg;
}

int Serve() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 1;
  std::printf("port %d\n", server.serverPort());
  std::fflush(stdout);
  const QByteArray frame = HostileFrame();
  const QByteArray part = "--b\r\nContent-Type: image/jpeg\r\n\r\n" + frame + "\r\n";
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = server.nextPendingConnection();
    s->write("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n");
    // As fast as the client reads: keep about 64 kB queued.
    auto top = [s, part] {
      while (s->bytesToWrite() < 65536) s->write(part);
    };
    QObject::connect(s, &QTcpSocket::bytesWritten, s, top);
    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    top();
  });
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--serve") {
    QCoreApplication app(argc, argv);
    return Serve();
  }
  double seconds = 3;
  long long maxPixels = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::clamp(std::atof(argv[i + 1]), 0.5, 60.0);
    if (arg == "--maxpixels") maxPixels = std::atoll(argv[i + 1]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  QProcess server;
  server.start(QCoreApplication::applicationFilePath(), {"--serve"});
  if (!server.waitForStarted(5000) || !server.waitForReadyRead(5000)) return 1;
  const int port = QString::fromLatin1(server.readAllStandardOutput()).section(' ', 1).trimmed().toInt();

  QWidget window;
  auto* control = new npk::TNPKaltoPlugin(&window);
  control->Initialize();
  control->setGeometry(0, 0, 704, 596);
  window.resize(704, 596);
  auto bag = std::make_shared<npk::TPropertyBag>();
  if (maxPixels > 0) bag->Write("maxpixels", std::to_string(maxPixels));
  bag->Write("URL", "http://127.0.0.1:" + std::to_string(port) + "/display_pic.cgi?cam=1");
  bag->Write("width", "704");
  bag->Write("height", "596");
  control->Load(bag, std::make_shared<npk::TErrorLog>());
  window.show();

  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.setTimerType(Qt::PreciseTimer);
  tick.start(10);
  const qint64 wanted = static_cast<qint64>(seconds * 1000);
  QTimer::singleShot(static_cast<int>(wanted), Qt::PreciseTimer, &app, &QCoreApplication::quit);
  QCoreApplication::exec();
  const qint64 ended = clock.elapsed();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  server.kill();
  server.waitForFinished(3000);
  std::printf("frames cut / taken in turn    %d / %d (pixel limit %llu)\n", control->Statistics.StatFrames,
              control->FramePath.FrameCount,
              static_cast<unsigned long long>(control->JPEGFileDecompressor1->MaxPixels));
  std::printf("longest event-loop stall      %lld ms\n", static_cast<long long>(longest));
  std::printf("a %.1f s run ended after      %.2f s\n", seconds, static_cast<double>(ended) / 1000.0);
  std::printf("peak RSS                      %.0f MiB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
  return 0;
}
