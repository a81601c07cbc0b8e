#pragma once

// A class table whose every slot records its calls: the slot, the object
// (r3), the next seven integer arguments and the first four float
// arguments. Tests give game objects this table to see which operations
// game code calls, in which order and with what. A slot answers 0 in r3
// unless told otherwise, and may run an action of the test's before it
// answers.

#include <array>
#include <functional>
#include <vector>

#include "kit/core/ppc_context.h"
#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

struct RecordedCall {
  tol::u32 slot;              // byte offset in the class table
  tol::u32 object;            // r3
  std::array<tol::u32, 7> r;  // r4 to r10
  std::array<double, 4> f;    // f1 to f4
};

class RecordingClass {
 public:
  static constexpr tol::u32 kSlotCount = 64;

  // The table is placed by the builder.
  explicit RecordingClass(ImageBuilder& image);
  // The table is written at `table` (an address of the game image, say).
  RecordingClass(ImageBuilder& image, tol::u32 table);
  ~RecordingClass();
  RecordingClass(const RecordingClass&) = delete;
  RecordingClass& operator=(const RecordingClass&) = delete;

  tol::u32 table() const { return table_; }

  // Every call so far, oldest first, and those of one slot.
  const std::vector<RecordedCall>& calls() const { return calls_; }
  std::vector<RecordedCall> CallsTo(tol::u32 slot) const;
  // The slots called, in call order.
  std::vector<tol::u32> Slots() const;
  void Clear() { calls_.clear(); }

  // What the slot answers in r3 from now on.
  void Answer(tol::u32 slot, tol::u32 value);
  // Runs once the answer is in r3 (the call's object is the last call's);
  // it may change the answer.
  void OnCall(tol::u32 slot, std::function<void(tol::PPCContext&)> action);

  // Used by the slots' entries.
  static void Dispatch(tol::u32 index, tol::PPCContext& context);

 private:
  void Build(tol::u32 table);

  tol::u32 table_ = 0;
  std::vector<RecordedCall> calls_;
  std::array<tol::u32, kSlotCount> answers_{};
  std::array<std::function<void(tol::PPCContext&)>, kSlotCount> actions_{};
};

}  // namespace orv::testing
