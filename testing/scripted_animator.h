#pragma once

// A track animator whose answers the test sets, for the code that drives a
// model's animator through its class table: play (+16) is recorded, the
// busy test (+44), the current time (+60) and the length (+64) answer what
// the test set. The type slot is the real track animator's, so the typed
// track operations accept it; each animator carries one track entry, whose
// position, value and second value the test reads and writes. One instance
// at a time; the animators live in test scratch memory and their delete
// slot frees nothing.

#include <vector>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

class ScriptedAnimator {
 public:
  struct Play {
    tol::u32 animator;
    tol::u32 animation;
    tol::s32 repeat;
    float rate;
    float blend;
    float start;
  };

  // `track_table` is the track animator's class table and `slots` its slot
  // count; the copy keeps every other slot.
  ScriptedAnimator(ImageBuilder& image, tol::u32 track_table, tol::u32 slots);
  ~ScriptedAnimator();
  ScriptedAnimator(const ScriptedAnimator&) = delete;
  ScriptedAnimator& operator=(const ScriptedAnimator&) = delete;

  // A new scripted animator stored as the model's animator (+48).
  tol::u32 Attach(tol::u32 model);

  const std::vector<Play>& plays() const { return plays_; }
  void ClearPlays() { plays_.clear(); }
  void SetBusy(bool busy) { busy_ = busy; }
  void SetTime(float time) { time_ = time; }
  void SetLength(float length) { length_ = length; }
  // Whether a play makes the animator busy and sets the time to its start.
  void SetPlayStarts(bool starts) { play_starts_ = starts; }

  // The animator's one track entry.
  static tol::u32 Entry(tol::u32 animator);
  static float EntryPosition(tol::u32 animator);
  static float EntryValue(tol::u32 animator);
  static void SetEntrySecondValue(tol::u32 animator, float value);

 private:
  static tol::u32 OnPlay(tol::u32 animator, tol::u32 animation, float rate, float blend, tol::u32 repeat, float start);
  static tol::u32 OnBusy(tol::u32 animator);
  static float OnTime(tol::u32 animator);
  static float OnLength(tol::u32 animator);
  static tol::u32 OnDelete(tol::u32 animator, tol::u32 flags);

  ImageBuilder& image_;
  tol::u32 table_ = 0;
  std::vector<Play> plays_;
  bool busy_ = false;
  bool play_starts_ = false;
  float time_ = 0.0f;
  float length_ = 0.0f;
};

}  // namespace orv::testing
