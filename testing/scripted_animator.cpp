/*
 * Stands in for a model's track animator by giving game code a class table in which five slots
 * lead to static functions here. The constructor builds the table, Attach makes an animator that
 * uses it and hooks it to a model, and calls through the table then record plays or return the
 * values the test set. Those values belong to the one current ScriptedAnimator, so it must outlive
 * any call made through its animators.
 */
#include "testing/scripted_animator.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/world/animplayer/instance_group.h"
#include "port/generated/default/orvendrake_pch.h"

namespace orv::testing {
namespace {

// The slot functions are static and receive an animator address, not a C++ object, so this pointer
// leads them to the test's state.
ScriptedAnimator* g_current = nullptr;

constexpr tol::u32 kGroupSize = sizeof(InstanceGroup);
constexpr tol::u32 kEntrySize = 128;
constexpr tol::u32 kPlaySlot = 0x10;
constexpr tol::u32 kBusySlot = 0x2C;
constexpr tol::u32 kTimeSlot = 0x3C;
constexpr tol::u32 kLengthSlot = 0x40;

}  // namespace

// `slots` must be at least 17, since the length slot at 0x40 is index 16 and is written
// unconditionally. The copy of the real table comes first; done later, it would overwrite the
// replacements.
ScriptedAnimator::ScriptedAnimator(ImageBuilder& image, tol::u32 track_table, tol::u32 slots) : image_(image) {
  EXPECT_EQ(g_current, nullptr) << "one scripted animator at a time";
  g_current = this;
  std::vector<tol::u32> words(slots);
  for (tol::u32 i = 0; i < slots; ++i) {
    words[i] = Load<tol::u32>(track_table + 4 * i);
  }
  words[0] = ImageBuilder::Bind(GuestEntry<&ScriptedAnimator::OnDelete>, "ScriptedAnimator::Delete");
  words[kPlaySlot / 4] = ImageBuilder::Bind(GuestEntry<&ScriptedAnimator::OnPlay>, "ScriptedAnimator::Play");
  words[kBusySlot / 4] = ImageBuilder::Bind(GuestEntry<&ScriptedAnimator::OnBusy>, "ScriptedAnimator::IsBusy");
  words[kTimeSlot / 4] = ImageBuilder::Bind(GuestEntry<&ScriptedAnimator::OnTime>, "ScriptedAnimator::GetTime");
  words[kLengthSlot / 4] = ImageBuilder::Bind(GuestEntry<&ScriptedAnimator::OnLength>, "ScriptedAnimator::GetLength");
  table_ = image_.DispatchTable(words);
}

// Lets the next test's instance pass the check in the constructor.
ScriptedAnimator::~ScriptedAnimator() { g_current = nullptr; }

tol::u32 ScriptedAnimator::Attach(tol::u32 model) {
  const tol::u32 animator = image_.Reserve(kGroupSize);
  const tol::u32 entry = image_.Reserve(kEntrySize);
  const tol::u32 pool = image_.Reserve(kEntrySize);
  InstanceGroup& group = InstanceGroup::At(animator);
  group.classTable = table_;
  group.activeLayers = entry;
  group.layerPool = pool;
  // Copied once, so the model's word at +44 must be set before Attach; a later change does not
  // reach the group.
  group.renderInstance = Load<tol::u32>(model + 44);
  Store<tol::u32>(model + 48, animator);
  return animator;
}

tol::u32 ScriptedAnimator::Entry(tol::u32 animator) { return InstanceGroup::At(animator).activeLayers; }
float ScriptedAnimator::EntryPosition(tol::u32 animator) { return Load<float>(Entry(animator) + kTrackEntryPosition); }
float ScriptedAnimator::EntryValue(tol::u32 animator) { return Load<float>(Entry(animator) + kTrackEntryValue); }
void ScriptedAnimator::SetEntrySecondValue(tol::u32 animator, float value) {
  Store<float>(Entry(animator) + kTrackEntrySecondValue, value);
}

tol::u32 ScriptedAnimator::OnPlay(tol::u32 animator, tol::u32 animation, float rate, float blend, tol::u32 repeat,
                                  float start) {
  // Repeat is recorded as signed, so 0xFFFFFFFF reads back as -1.
  g_current->plays_.push_back({animator, animation, static_cast<tol::s32>(repeat), rate, blend, start});
  // With play starts off, the play is still recorded but busy and time keep the values the test
  // gave them.
  if (g_current->play_starts_) {
    g_current->busy_ = true;
    g_current->time_ = start;
  }
  return 1;
}

// The answers ignore which animator asks: with two attached, a play that starts one makes both
// busy.
tol::u32 ScriptedAnimator::OnBusy(tol::u32 /*animator*/) { return g_current->busy_ ? 1u : 0u; }
float ScriptedAnimator::OnTime(tol::u32 /*animator*/) { return g_current->time_; }
float ScriptedAnimator::OnLength(tol::u32 /*animator*/) { return g_current->length_; }
tol::u32 ScriptedAnimator::OnDelete(tol::u32 animator, tol::u32 /*flags*/) { return animator; }

}  // namespace orv::testing
