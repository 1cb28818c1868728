// A loopback server for tests that misbehaves on purpose: it answers each
// connection with a script of steps (send these bytes, a JPEG frame, wait,
// stall for ever, close, close abortively), counts the connections and keeps
// what each client sent. In-process, on 127.0.0.1 and a port the kernel
// picks; everything runs on the thread's event loop, so a test drives it with
// WaitFor.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace npktest {

struct Step {
  enum class Kind { Invalid, AwaitRequest, Send, Reply, Jpeg, Wait, Stall, Close, Abort };
  Kind kind = Kind::Invalid;
  std::string bytes;                                             // Send
  std::function<std::string(const std::string& request)> reply;  // Reply
  JpegRecipe recipe;                                             // Jpeg
  size_t padTo = 0;                                              // Jpeg
  int ms = 0;                                                    // Wait

  // Until the client's request head has ended (a blank line), or 64 KiB came.
  static Step AwaitRequest();
  static Step Send(std::string bytes);
  // Bytes made from what the client has sent so far (a Digest challenge's answer).
  static Step Reply(std::function<std::string(const std::string& request)> make);
  // A colour JPEG made with plain libjpeg (64 x 48 unless the recipe says
  // otherwise), grown past padTo bytes by filler segments that decode to the
  // same picture (a frame larger than the viewer's buffer).
  static Step Jpeg(JpegRecipe recipe = {}, size_t padTo = 0);
  static Step Wait(int ms);
  // Nothing more, ever; the connection stays open until the server goes.
  static Step Stall();
  // An orderly close once everything written is out.
  static Step Close();
  // An abortive close: a reset, and whatever is unsent is dropped.
  static Step Abort();
};

// A script that runs off its end closes as Close does.
using Script = std::vector<Step>;

// "HTTP/1.0 200 OK" with a multipart/x-mixed-replace header, as a camera
// sends it; Part is the header of one part.
std::string StreamHead(const std::string& boundary = "frame");
std::string PartHead(const std::string& boundary = "frame");
// "HTTP/1.1 200 OK" with Transfer-Encoding: chunked, otherwise as StreamHead;
// ChunkFramed frames bytes as chunks of many sizes (1 byte to 4 KiB, some
// with an extension), so that chunk lines fall anywhere in a frame.
std::string ChunkedStreamHead(const std::string& boundary = "frame");
std::string ChunkFramed(const std::string& bytes);

// One GET over loopback that keeps the event loop running (HttpGet blocks it,
// so an in-process server could not answer): what the server sent until it
// closed, maxBytes arrived or timeoutMs passed. extraHeaders end in CR LF.
std::string Fetch(int port, const std::string& path, size_t maxBytes = 1 << 20, int timeoutMs = 10000,
                  const std::string& extraHeaders = {});

class ScriptedServer : public QObject {
  // no signals: the tests read its state
 public:
  // The same script for every connection.
  explicit ScriptedServer(Script script);
  // A script per connection, by its number from 0 on; on the given port
  // (0: one the kernel picks).
  explicit ScriptedServer(std::function<Script(int connection)> scripts, int port = 0);
  ~ScriptedServer() override;

  bool ok() const { return server_.isListening(); }
  int port() const { return server_.serverPort(); }
  // "http://127.0.0.1:PORT" + path
  std::string url(const std::string& path = "/") const;

  int connections() const { return static_cast<int>(requests_.size()); }
  // What each client sent (at most 64 KiB each), in the order of the connections.
  const std::vector<std::string>& requests() const { return requests_; }
  // When each connection was accepted, in milliseconds since the server started.
  const std::vector<int64_t>& acceptTimesMs() const { return acceptTimesMs_; }

 private:
  struct Connection;
  void OnNewConnection();
  void Run(Connection* c);

  std::function<Script(int)> scripts_;
  QTcpServer server_;
  QElapsedTimer clock_;
  std::vector<Connection*> connections_;  // children: they go with the server
  std::vector<std::string> requests_;
  std::vector<int64_t> acceptTimesMs_;
};

}  // namespace npktest
