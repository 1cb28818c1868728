// A process that records one RTSP camera until it is killed: the recording
// tests SIGKILL it to see what a crash leaves behind.
//   npk_remux_child URL PATH
// Prints "recording" once the file is open; ends by itself after a minute.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sources/RemuxRecorder.h"
#include "sources/RtspSource.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL PATH\n", argv[0]);
    return 2;
  }
  alarm(60);  // a test that died leaves no recorder behind
  npk::TPictureSlot slot;
  npk::TSourceEventQueue events;
  // PATH's folder is the user's recording folder, its name the page's.
  const std::string path = argv[2];
  npk::TRecordingSettings settings;
  settings.RecordingFolder = path.substr(0, path.rfind('/'));
  settings.DownloadFilename = path.substr(path.rfind('/') + 1);
  settings.MinDiskSpace = 0;
  auto recorder = std::make_shared<npk::TRemuxRecorder>(settings, npk::TRemuxOptions{}, events);
  npk::TRtspConfig config;
  config.url = argv[1];
  npk::TRtspSource source(config, slot, events);
  source.AttachRecorder(recorder);
  source.Start();
  for (bool said = false;;) {
    for (const auto& e : events.TakeAll()) {
      if (e.kind == npk::TSourceEventKind::RecordingStarted && !said) {
        std::printf("recording\n");
        std::fflush(stdout);
        said = true;
      } else if (e.kind == npk::TSourceEventKind::Error || e.kind == npk::TSourceEventKind::RecordingEnded) {
        std::fprintf(stderr, "%s\n", e.text.c_str());
        return 1;
      }
    }
    slot.Take();
    usleep(20000);  // nothing else to do until the kill
  }
}
