/*
 * Runs a child program to its end with its output caught in two temporary files, and builds the
 * media probe on top of that. RunProgram blocks until the child is gone, then reads and removes
 * the files; ProbeMedia parses the caught stdout as JSON and leaves ok false when ffprobe reports
 * failure.
 */
#include "MediaProbe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <tuple>

extern char** environ;

namespace npktest {

TProgramResult RunProgram(const std::vector<std::string>& args) {
  TProgramResult r;
  char outName[] = "/tmp/npk-run-out-XXXXXX", errName[] = "/tmp/npk-run-err-XXXXXX";
  const int out = mkstemp(outName), err = mkstemp(errName);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Files, not pipes: the child never waits for a reader, so reading can begin after waitpid.
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  // argv points into these strings, so copy must stay alive and unchanged until the spawn.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  for (auto [fd, name, text] : {std::tuple{out, outName, &r.out}, std::tuple{err, errName, &r.err}}) {
    // Opened by name, the stream starts at offset 0, whereas fd shares its offset with the child's
    // writes.
    std::ifstream in(name);
    *text = std::string(std::istreambuf_iterator<char>(in), {});
    close(fd);
    unlink(name);
  }
  return r;
}

TMediaProbe ProbeMedia(const std::string& file) {
  TMediaProbe p;
  const TProgramResult r = RunProgram(
      {"ffprobe", "-v", "error", "-count_packets", "-show_entries",
       "stream=codec_type,codec_name,nb_read_packets:format=duration,start_time", "-of", "json", file});
  p.error = r.err;
  if (r.exitCode != 0) return p;
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  for (const auto& s : doc["streams"].toArray()) {
    const QJsonObject o = s.toObject();
    if (!p.codecs.empty()) p.codecs += ",";
    p.codecs += o["codec_name"].toString().toStdString();
    // The count arrives as a JSON string; a missing one becomes 0.
    const int n = o["nb_read_packets"].toString().toInt();
    (o["codec_type"].toString() == "video" ? p.videoPackets : p.audioPackets) += n;
  }
  p.duration = doc["format"].toObject()["duration"].toString().toStdString();
  p.start = doc["format"].toObject()["start_time"].toString("-1").toDouble();
  p.ok = true;
  return p;
}

}  // namespace npktest
