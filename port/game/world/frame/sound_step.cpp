/*
 * Once per frame the code places the listener at view 0's camera, then passes one tick count to
 * the timed actions, the crossfade and the countdown of a temporary setting. The reset sequence
 * runs separately: its stage is kept in SoundResetState() between calls, so a caller polls it
 * until it answers 1. Its later stages wait for the command queue to empty, which keeps the
 * notice, the registry shutdown and the system reset in that order. Camera, registry, manager and
 * service are each tested for zero before use.
 */
#include "port/game/world/frame/sound_step.h"

#include <cmath>

#include "kit/core/guest_thread.h"
#include "port/game/core/frame_state/frame_flags.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/sound_control.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/frame/frame_globals.h"

namespace {

// The sound object's operation the fixed object's notice calls (confirm with
// the image).
constexpr u32 kSoundObjectNotifySlot = 0x28;
// The framework's manager object and its two position words.
GuestGlobal<be<u32>> g_sound_manager("SoundManagerInstance");
constexpr u32 kManagerPositionA = 0x10;
constexpr u32 kManagerPositionB = 0x14;

struct Vec {
  f32 x = 0.0f;
  f32 y = 0.0f;
  f32 z = 0.0f;
};

// One Newton-Raphson step on the reciprocal square root, all in single
// precision.
Vec Normalise(Vec v) {
  // The vector must not be zero: with d = 0, y is infinite, 0 times infinity is NaN, and all three
  // components come out NaN.
  const f32 d = v.x * v.x + v.y * v.y + v.z * v.z;
  const f32 y = 1.0f / std::sqrt(d);
  const f32 refined = y * (1.5f - 0.5f * d * (y * y));
  return {v.x * refined, v.y * refined, v.z * refined};
}

// Operand order matters: swapping a and b flips the result's sign.
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

void SetListener(u32 camera) {
  Camera::UpdateMatrices(camera);
  const Camera& c = *Translate<Camera>(camera);
  f32 z[4];
  f32 up[4];
  Camera::GetViewColumnZ(camera, z);
  Camera::GetViewColumnY(camera, up);
  Vec f{kSoundZero - z[0], kSoundZero - z[1], kSoundZero - z[2]};
  Vec u{up[0], up[1], up[2]};
  Vec front{kSoundZero, kSoundUnit, kSoundZero};
  Vec top{kSoundUnit, kSoundZero, kSoundZero};
  // Only when both vectors are zero do the preset front and top stand.
  const bool null_vectors = f.x == kSoundZero && f.y == kSoundZero && f.z == kSoundZero && u.x == kSoundZero &&
                            u.y == kSoundZero && u.z == kSoundZero;
  if (!null_vectors) {
    const Vec un = Normalise(u);
    const Vec fn = Normalise(f);
    // Crossing twice removes from the front its part along up, leaving the two perpendicular. With
    // un = (0, 1, 0) and fn = (0, 0.6, 0.8), r is (-0.8, 0, 0) and f1 is (0, 0, 0.8), which
    // normalises to (0, 0, 1).
    const Vec r = Cross(fn, un);
    const Vec f1 = Cross(un, r);
    const Vec un2 = Normalise(un);
    const Vec f1n = Normalise(f1);
    const Vec r2 = Cross(f1n, un2);
    front = Cross(un2, r2);
    top = un2;
  }
  // Position, velocity, front and top, three floats each, in the order the
  // listener entry point takes its four vectors.
  const f32 pose[12] = {c.base.eye[0], c.base.eye[1], c.base.eye[2], kSoundZero, kSoundZero, kSoundZero,
                        front.x,       front.y,       front.z,       top.x,      top.y,      top.z};
  // The entry point takes guest addresses, so the pose is copied into guest memory, which must
  // stay in scope until the call returns.
  GuestStackFrame frame(sizeof(pose));
  const u32 vectors = frame.address();
  for (u32 i = 0; i < 12; ++i) {
    Store<f32>(vectors + i * 4, pose[i]);
  }
  SoundApi::SetListener(vectors, vectors + 12, vectors + 24, vectors + 36);
}

}  // namespace

u32 FrameTicks(f32 frame_time, f32 time_scale) {
  const f32 t = frame_time * time_scale;
  s64 ticks;
  // The bound is 2^63, and converting NaN or a value outside the s64 range would be undefined in
  // C++. After the cut to 32 bits the largest value gives 0xFFFFFFFF and the smallest gives 0.
  if (std::isnan(t) || t >= 9.2233720368547758e18f) {
    ticks = INT64_MAX;
  } else if (t <= -9.2233720368547758e18f) {
    ticks = INT64_MIN;
  } else {
    ticks = static_cast<s64>(t);
  }
  return static_cast<u32>(static_cast<u64>(ticks));
}

void GameApp::RunActions() {
  const u32 camera = ViewCamera(0);
  if (camera != 0) {
    SetListener(camera);
  }
  const FrameStep& timing = GetFrameStep();
  const u32 ticks = FrameTicks(timing.frameSeconds, timing.stepTimeScale);
  ActionSystem::Run(ticks);
  UpdateSoundCrossfade(ticks);
  // Zero means no countdown is running. Comparing before subtracting keeps the unsigned value from
  // wrapping: 40 with 16 ticks a frame goes to 24, then 8, then the setting is restored. The
  // countdown ends even if the object is not found.
  if (soundCountdown != 0u) {
    if (soundCountdown <= ticks) {
      // The state fields ObjectRegistry::PresetEntryState set.
      const u32 object = ObjectRegistry::FindCached(kTemporarySoundObject);
      if (object != 0) {
        Store<u16>(object + EntryStateFields::kStampA, kTemporarySoundRestoredLevel);
        Store<u16>(object + EntryStateFields::kStampB, kTemporarySoundRestoredLevel);
        Store<u32>(object + EntryStateFields::kValue, 0);
        Store<u32>(object + EntryStateFields::kWord, 0);
      }
      soundCountdown = 0;
    } else {
      soundCountdown = soundCountdown - ticks;
    }
  }
  if (SoundReportSwitch() != 0) {
    SoundMemory::Report();
  }
}

void PostSoundResetCommands() {
  if (ObjectRegistryInstance() == 0u) {
    return;
  }
  for (const char* name : kSoundResetCommands) {
    CommandQueue::PostNamed(GameText(name));
  }
}

// States 0 to 3 only let four calls pass. From 0 with the queue always empty, the ninth call is
// the first to answer 1. State 8 is not left here, so later calls answer 1 again; a state above 8
// answers 0 and stays put.
u32 RunSoundResetSequenceStep() {
  be<u32>& state = SoundResetState();
  const u32 s = state;
  switch (s) {
    case 0:
    case 1:
    case 2:
    case 3:
      state = s + 1;
      return 0;
    case 4:
      PostSoundResetCommands();
      state = 5;
      return 0;
    case 5:
      if (CommandQueue::IsEmpty() != 0) {
        GameApp::NotifyFixedSoundObject();
        state = 6;
      }
      return 0;
    case 6:
      if (CommandQueue::IsEmpty() != 0) {
        // Without a registry the shutdown is skipped but the stage still advances, so the sequence
        // cannot stall here.
        if (ObjectRegistryInstance() != 0u) {
          ObjectRegistry::ShutdownStage(ObjectRegistryInstance());
        }
        state = 7;
      }
      return 0;
    case 7:
      if (CommandQueue::IsEmpty() != 0) {
        GameApp::ResetSoundSystem();
        state = 8;
      }
      return 0;
    case 8:
      ClearColour() = 0;
      return 1;
    default:
      return 0;
  }
}

void GameApp::NotifyFixedSoundObject() {
  const u32 registry = ObjectRegistryInstance();
  if (registry == 0) {
    return;
  }
  const u32 object = ObjectRegistry::FindById(registry, kFixedSoundObject);
  if (object != 0) {
    GuestVirtualCall<void>(object, kSoundObjectNotifySlot, u32{0});
  }
}

void GameApp::ResetSoundSystem() {
  const u32 registry = ObjectRegistryInstance();
  if (registry != 0) {
    ObjectRegistry::Reset(registry);
    ObjectRegistry::Clear(registry);
  }
  ObjectSystem::DumpObjects();
  if (ObjectSystem::ThirdList() != 0) {
    ObjectSystem::ActivateThirdList();
  }
  if (SoundServiceInstance() != 0u) {
    ServiceRunState().delay = 250;
  }
}

// Answers 1 when there is no manager or when its two position words are equal.
u32 GameApp::IsSoundManagerIdle() {
  const u32 manager = g_sound_manager.get();
  return manager == 0 || Load<u32>(manager + kManagerPositionA) == Load<u32>(manager + kManagerPositionB) ? 1 : 0;
}
