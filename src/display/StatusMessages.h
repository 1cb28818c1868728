// The message panel's texts, each owned by whoever set it: the control, its
// stream's connection, its recorder, a panel's camera or a panel's recording.
// A recovery takes back only its own message; the panel shows the newest
// problem still standing (else the newest notice: "Saving to: ...", which
// never hides a camera that is down), and its tooltip lists them all.
// Setting the text an owner already shows changes nothing (a message repeated
// at every frame does not push a newer one of another owner aside). Pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace npk {

// Owners. A panel's camera is kStatusOwnerPanel + n, its recording
// kStatusOwnerPanelRecording + n.
inline constexpr int kStatusOwnerControl = 0;
inline constexpr int kStatusOwnerStream = 1;
inline constexpr int kStatusOwnerRecorder = 2;
inline constexpr int kStatusOwnerPanel = 100;
inline constexpr int kStatusOwnerPanelRecording = 200;

enum class TMessageKind { Invalid, Problem, Notice };

// A recording's words that report, rather than complain ("Saving to: PATH",
// "Recording continues in PATH", "Downloaded file PATH").
TMessageKind RecordingMessageKind(const std::string& text);

class TStatusMessages {
 public:
  // Empty text takes the owner's message back.
  void Set(int owner, const std::string& text, TMessageKind kind = TMessageKind::Problem);
  void Clear(int owner) { Set(owner, {}); }
  // The owner's message; empty for none.
  const std::string& Of(int owner) const;
  // The newest problem still standing, else the newest notice; empty for none.
  const std::string& Shown() const;
  // Every message, newest first, one per line.
  std::string Tooltip() const;
  size_t Count() const { return messages_.size(); }

 private:
  struct TMessage {
    int owner = 0;
    std::string text;
    TMessageKind kind = TMessageKind::Problem;
  };
  std::vector<TMessage> messages_;  // oldest first
};

}  // namespace npk
