// Hold-to-move: ContinuousMove while a key or the mouse is held, Stop at
// once on release, and a second Stop half a second later if the hold has
// ended, for a Stop that overtook the move or was lost. One move is in
// flight at a time; a change of direction meanwhile waits for its answer
// and only the latest is sent. A Stop never waits for anything.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace npk::onvif {

struct TPtzVelocity {
  double pan = 0, tilt = 0, zoom = 0;  // each -1 ... 1
  bool operator==(const TPtzVelocity&) const = default;
  bool IsZero() const { return pan == 0 && tilt == 0 && zoom == 0; }
};

class TPtzHold final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSecondStopMs = 500;

  // move sends ContinuousMove and calls answered() when the device has
  // answered it (or the call failed); stop sends Stop.
  using TMove = std::function<void(TPtzVelocity, std::function<void()> answered)>;
  using TStop = std::function<void()>;
  TPtzHold(TMove move, TStop stop, QObject* parent = nullptr);

  // A press, or a change of direction while held; a zero velocity releases.
  void Hold(TPtzVelocity v);
  void Release();
  bool Holding() const { return holding_; }

 private:
  void SendMove(TPtzVelocity v);

  TMove move_;
  TStop stop_;
  bool holding_ = false;
  bool moveInFlight_ = false;
  int moveSeq_ = 0;  // an answer of an earlier move frees nothing
  TPtzVelocity sent_;
  std::optional<TPtzVelocity> pending_;
  QTimer secondStop_;
};

}  // namespace npk::onvif
