/*
 * Zeroes a detector, which leaves it inactive for every controller.
 */
#include "port/game/core/input/sequence_detector.h"

void SequenceDetector::Clear() {
  sequence = 0u;
  length = 0;
  for (auto& p : progress) {
    p.step = 0;
    p.timer = 0;
  }
}
