// The racer's trail: a ring of past positions in the ground plane that the
// slipstream test reads and the debug drawing shows as a band of lines, and
// the racer's progress along the track.

#include <algorithm>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_globals.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

// A sample is due once every lane of the timer has reached this.
constexpr f32 kTrailSampleInterval = 0.25f;
constexpr s32 kSamples = static_cast<s32>(kRacerTrailSamples);
// The most lines one segment's band draws: the line list holds no more.
constexpr u32 kMaxBandLines = kDebugLineCapacity;

Racer& R(u32 racer) { return Racer::At(racer); }

// The game state's suspend byte; without a game state it counts as clear.
bool TrailSuspended() {
  const u32 game = GameAppInstance();
  const u32 state = game != 0 ? u32{Translate<GameApp>(game)->gameState} : 0u;
  return state != 0 && Translate<GameStateObject>(state)->inputSuspended != 0;
}

// The model's per-frame advance with (0, the time vector).
void AdvanceModel(u32 model, u32 vector) { GuestVirtualCall<void>(model, model_slot::kAdvance, 0u, vector); }

// The band of lines from a to b at height z.
void DrawBand(const Racer& r, const be<f32>* a, const be<f32>* b, f32 z, u32 colour) {
  GuestStackFrame frame(32);
  be<f32>* start = frame.as<be<f32>>();
  be<f32>* end = start + 4;
  start[2] = z;
  end[2] = z;
  const u32 start_address = frame.address();
  const u32 end_address = frame.address() + 16;
  f32 h = -f32{r.trailBandHalfWidth};
  for (u32 lines = 0; h < r.trailBandHalfWidth && lines < kMaxBandLines; ++lines) {
    start[0] = a[0];
    start[1] = a[1] + h;
    end[0] = b[0];
    end[1] = b[1] + h;
    DebugDraw::AddLine(start_address, end_address, colour, colour);
    const f32 step = r.trailBandStep;
    // A step that is not above zero would never reach the far edge: one
    // line is drawn, where the band would otherwise run for ever.
    if (!(step > SceneZero())) {
      break;
    }
    h = h + step;
  }
}

}  // namespace

void Racer::ResetTrail(u32 racer) {
  Racer& r = R(racer);
  const RacerConstants& c = TheRacerConstants();
  r.trailWrapped = 0;
  r.trailWriteIndex = 0;
  r.trailBandHalfWidth = c.trailBandHalfWidth;
  r.trailBandStep = c.trailBandStep;
  r.trailOldest = 0;
  r.trailNewest = kRacerTrailSamples - 1;
  r.trailLength = kSamples;
  for (auto& sample : r.trail) {
    sample[0] = 0.0f;
    sample[1] = 0.0f;
  }
}

void Racer::UpdateTrailAndParts(u32 racer, u32 vector) {
  Racer& r = R(racer);
  const GuestVector4 t = LoadVector4(vector);
  const u8 alt_mode = r.base.scene != 0u ? Scene::At(r.base.scene).altMode : u8{0};
  if (r.base.drawn != 0 && ControllerPauseFlag() == 0 && !TrailSuspended()) {
    be<f32>* timer = r.trailTimer;
    const f32 lanes[4] = {t.x, t.y, t.z, t.w};
    bool run_out = true;
    for (u32 i = 0; i < 4; ++i) {
      timer[i] = timer[i] + lanes[i];
      run_out = run_out && timer[i] >= kTrailSampleInterval;
    }
    // Outside the alternate mode a sample is taken every frame.
    if (run_out || alt_mode == 0) {
      for (u32 i = 0; i < 4; ++i) {
        timer[i] = 0.0f;
      }
      if (r.trailWriteIndex > kRacerTrailSamples - 1) {
        r.trailWrapped = 1;
        r.trailWriteIndex = 0;
      }
      if (r.trailWrapped != 0) {
        r.trailOldest = r.trailOldest + 1;
        r.trailNewest = r.trailNewest + 1;
      }
      const u32 index = r.trailWriteIndex;
      r.trail[index][0] = r.base.x;
      r.trail[index][1] = r.base.y;
      r.trailWriteIndex = index + 1;
    }
  }
  if (alt_mode != 0) {
    const f32 step = t.x * f32{TheRacerConstants().particleStepFactor};
    GuestVector4& p = ParticleStepVector();
    p.x = step;
    p.y = step;
    p.z = step;
    p.w = step;
  }
  if (r.modelHolder != 0u) {
    const AnimatedModel& holder = AnimatedModel::At(r.modelHolder);
    if (holder.state > 1 && holder.model != 0u) {
      AdvanceModel(holder.model, vector);
    }
  }
  if (r.effectModel != 0u) {
    AdvanceModel(r.effectModel, vector);
  }
}

void Racer::DrawTrail(u32 racer) {
  const Racer& r = R(racer);
  const f32 k0 = SceneZero();
  const f32 z = r.base.z;
  const u32 chaser = r.base.scene != 0u ? u32{Scene::At(r.base.scene).chaser} : 0u;
  const bool human = IsHuman(racer) != 0;
  const s32 oldest = static_cast<s32>(u32{r.trailOldest}) % kSamples;
  const s32 newest = static_cast<s32>(u32{r.trailNewest}) % kSamples;
  // Where the chaser has already passed a human racer the band changes
  // colour; the closing segment has no lower bound.
  const auto colour_at = [&](f32 x, bool bounded) {
    if (chaser == 0 || !human) {
      return u32{r.colour};
    }
    const f32 chaser_x = Chaser::At(chaser).x;
    const bool passed = (!bounded || k0 < x) && x < chaser_x;
    return passed ? kRacerTrailCaughtColour : u32{r.colour};
  };
  if (r.trailLength > 1) {
    // The length is read again for every test; the ring bounds the reading.
    for (s32 i = 1; i < std::min<s32>(r.trailLength, kSamples); ++i) {
      if (r.trailWrapped == 0 && i > static_cast<s32>(u32{r.trailWriteIndex}) - 1) {
        break;
      }
      // The seam joins the newest sample to the oldest.
      if ((i - 1 == oldest && i == newest) || (i == oldest && i - 1 == newest)) {
        continue;
      }
      const be<f32>* a = r.trail[i - 1];
      const be<f32>* b = r.trail[i];
      DrawBand(r, a, b, z, colour_at(a[0], true));
    }
  }
  const s32 last = kSamples - 1;
  if (r.trailLength >= 1 && r.trailWrapped != 0 && !(oldest == last && newest == 0) &&
      !(oldest == 0 && newest == last)) {
    const be<f32>* a = r.trail[last];
    DrawBand(r, a, r.trail[0], z, colour_at(a[0], false));
  }
}

f32 Racer::GetTrackProgress(u32 racer) {
  const f32 k0 = SceneZero();
  const f32 k1 = SceneOne();
  const f32 length = SceneFloat(kSceneTrackLength);
  if (length == k0) {
    return k0;
  }
  const f32 ratio = f32{R(racer).base.x} / length;
  // A ratio that is not a number fails the first test and gives K1.
  const f32 v = ratio <= k1 ? ratio : k1;
  return v > k0 ? v : k0;
}
