#pragma once

// A pad's record as the game reads it through the controller export, field
// by field, so that tests compare and print whole readings.

#include <ostream>

#include "kit/core/types.h"
#include "kit/system/xam_input.h"

namespace orv::testing {

struct PadRecord {
  tol::u16 buttons = 0;
  tol::u8 left_trigger = 0;
  tol::u8 right_trigger = 0;
  tol::s16 lx = 0;
  tol::s16 ly = 0;
  tol::s16 rx = 0;
  tol::s16 ry = 0;
  bool operator==(const PadRecord&) const = default;
};

inline PadRecord RecordOf(const tol::kernel::X_INPUT_GAMEPAD& g) {
  return {g.buttons, g.left_trigger, g.right_trigger, g.thumb_lx, g.thumb_ly, g.thumb_rx, g.thumb_ry};
}

inline std::ostream& operator<<(std::ostream& out, const PadRecord& r) {
  return out << "{buttons " << std::hex << r.buttons << std::dec << ", triggers " << int{r.left_trigger} << "/"
             << int{r.right_trigger} << ", left " << r.lx << "," << r.ly << ", right " << r.rx << "," << r.ry << "}";
}

}  // namespace orv::testing
