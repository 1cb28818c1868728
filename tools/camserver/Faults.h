// Fault modes: what a broken or hostile camera server does to a stream, kept
// apart from the healthy stream so each can be switched on alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "Options.h"

namespace camserver {

// The viewer's receive buffer; an oversize frame must not fit into it.
inline constexpr size_t kViewerBufferBytes = 200000;

// n random bytes that never hold 0xFF, so they can form no JPEG marker.
std::string MakeGarbage(size_t n, std::mt19937& rng);

// The same JPEG grown past minBytes by APP15 segments of non-marker filler,
// placed after SOI (and after a JFIF APP0 header, which must come first). The
// picture and its comment decode as before.
std::string PadJpeg(std::string_view jpeg, size_t minBytes);

enum class AfterFrame {
  Invalid,
  Continue,
  EndCleanly,  // closing boundary, then close (--frames)
  Cut,         // close without a closing boundary (--close-after)
  Stall,       // send nothing more, keep the connection (--stall-after)
  CutAtEoi,    // close with the frame's end marker as the last byte (--close-at-eoi)
};

// Decides per frame number (1 = the first frame of a connection).
class FaultPlan {
 public:
  explicit FaultPlan(const Options& options) : options_(options) {}
  bool IsOversize(int64_t frameNo) const { return frameNo == options_.oversizeAtFrame; }
  size_t GarbageBytes() const { return static_cast<size_t>(options_.garbageBytes); }
  AfterFrame After(int64_t frameNo) const;
  // Nothing may follow this frame's end marker: no CR LF, no garbage.
  bool CutsAtEoi(int64_t frameNo) const { return frameNo == options_.closeAtEoiFrame; }

 private:
  const Options& options_;
};

}  // namespace camserver
