// The race scene's per-frame update: intro, camera and section index, the
// model lists, the racers and their distance levels, the scene objects near
// the camera, the frame counter, the backdrop's attach matrix, the scene's
// animations, the chaser, the race outcome and the release of retired
// racers.

#include <cmath>
#include <limits>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/render/instance/camera.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"

namespace {

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<SceneUpdateConstants> g_constants("SceneUpdateConstants", SceneUpdateConstants{
                                                                          .sectionScale = be<f32>(0.04f),
                                                                          .distanceSlope = be<f32>(0.05f),
                                                                          .tiltLowerLimit = be<f32>(-1.0f),
                                                                          .tiltScaleA = be<f32>(0.1f),
                                                                          .tiltScaleB = be<f32>(1.0f),
                                                                          .finishOffset = be<f32>(30.0f),
                                                                          .markerStep = be<f32>(0.5f),
                                                                          .outcomeFocusDistance = be<f32>(6.0f),
                                                                      });

// Values of Racer::runState. UpdateRaceOutcome acts on 1 and 3 only, so storing 2 also takes a
// racer out of its later passes.
constexpr u32 kRunOut = 1;
constexpr u32 kRunCaught = 2;
constexpr u32 kRunFinished = 3;
constexpr u32 kOutcomeFocusFrames = 50;
// Class table offsets are in bytes: entry 3 at four bytes each is offset 12.
constexpr u32 kSceneObjectUpdate = 3 * 4;
constexpr u32 kRacerUpdate = racer_class_slot::kUpdate * 4;

f32 K0() { return SceneZero(); }
f32 K1() { return SceneOne(); }

// Numbers 1 to 4 are human. Zero and 5 upwards are not, and a word with its top bit set turns
// negative and fails the lower bound.
bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

// Every active object from `first` up to and including `last`, along the
// link at `next_offset`; an empty link ends the walk early. The active byte
// decides, not the enabled byte: track triggers clear the latter and still
// watch the racers.
void UpdateRun(u32 first, u32 last, u32 next_offset) {
  // The link is read after the object's own update has run, so an update must leave its object's
  // memory readable.
  for (u32 object = first; object != 0; object = Load<u32>(object + next_offset)) {
    if (SceneObject::At(object).drawn != 0) {
      GuestVirtualCall<void>(object, kSceneObjectUpdate);
    }
    // Tested outside the active check, so an inactive last object still ends the run.
    if (object == last) {
      break;
    }
  }
}

// Runs each racer's update, then sets its level from its distance to the racer in slot 0. Slot 0
// is updated first, so the others are measured against its position of this frame, not the last
// one.
void UpdateRacers(Scene& s) {
  const SceneUpdateConstants& k = *g_constants;
  const u32 reference = s.slots[0];
  for (u32 i = 0; i < kSceneSlotCount; ++i) {
    const u32 racer = s.slots[i];
    if (racer == 0) {
      continue;
    }
    GuestVirtualCall<void>(racer, kRacerUpdate);
    // The full level stands for the slot 0 racer itself, for two-player races and for a scene
    // whose slot 0 is empty.
    f32 level = K1();
    if (s.twoPlayer == 0 && reference != 0 && racer != reference) {
      const Racer& p = Racer::At(racer);
      const Racer& r = Racer::At(reference);
      const f32 dx = f32{p.base.x} - f32{r.base.x};
      const f32 dy = f32{p.base.y} - f32{r.base.y};
      const f32 d = std::sqrt(dx * dx + dy * dy);
      // The first half unit is free. With a slope of 0.05 a distance of 10.5 gives 1 - 10 x 0.05 =
      // 0.5, and from 20.5 on the level is 0. Closer than 0.5 the sum rises above 1, hence the
      // upper clamp.
      level = K1() - (d - 0.5f) * f32{k.distanceSlope};
      if (level < K0()) {
        level = K0();
      } else if (level > K1()) {
        level = K1();
      }
    }
    Racer::At(racer).distanceLevel = level;
  }
}

// The backdrop's parent matrix: at the camera, tilted by the slot racers'
// lanes and the camera's drift.
void UpdateAttachMatrix(Scene& s, u32 camera) {
  // The second refresh in a frame: racers and scene objects have been updated since the one in
  // Scene::Update, and a track trigger may have changed the camera's distance, offset or up
  // vector.
  Camera::UpdateMatrices(camera);
  const SceneCamera& c = SceneCamera::At(camera);
  f32 position[4];
  for (u32 i = 0; i < 4; ++i) {
    position[i] = f32{c.base.eye[i]} + f32{s.attachOffset[i]};
  }
  f32 x = 0;
  f32 y = 0;
  f32 z = 0;
  f32 w = 0;
  if (s.slots[0] == 0u) {
    const GuestVector4& d = DefaultRotation();
    x = d.x;
    y = d.y;
    z = d.z;
    w = d.w;
  } else {
    const SceneUpdateConstants& k = *g_constants;
    const f32 slope = k.distanceSlope;
    f32 t = 0;
    // Two players add their lanes and the result is held between tiltLowerLimit and 1; a single
    // player's lane is not limited. With a slope of 0.05, lanes 4 and 6 give 0.5, while a lone
    // lane of 30 gives 1.5.
    if (s.twoPlayer != 0 && s.slots[1] != 0u) {
      t = (f32{Racer::At(s.slots[0]).base.y} + f32{Racer::At(s.slots[1]).base.y}) * slope;
      t = std::fmin(t, K1());
      t = std::fmax(t, f32{k.tiltLowerLimit});
    } else {
      t = f32{Racer::At(s.slots[0]).base.y} * slope;
    }
    // driftLimit must not be 0 once slot 0 holds a racer. A drift of 0 over a limit of 0 is NaN,
    // and a tilt factor of 0 does not cancel it, so it would spread through the matrix.
    const f32 r = f32{c.drift} / f32{c.driftLimit};
    // Without an owner both angles are 0 and the two rotations add up to (0, 0, 0, 2). The rows
    // below are still the identity, because w enters them only multiplied by x, y or z.
    const f32 f = s.owner != 0u ? f32{SceneGameMode::At(s.owner).tiltFactor} : K0();
    // The drift turns the backdrop about the y axis (a), the lanes turn it about the x axis (b).
    const f32 a = -(f32{k.tiltScaleA} * f * r * f32{k.tiltScaleB});
    const f32 b = -(t * f * f32{k.tiltScaleA} * f32{k.tiltScaleB});
    GuestVector4 q1;
    GuestVector4 q2;
    QuaternionFromAxisAngle(&q1, QuaternionAxis{0.0f, 1.0f, 0.0f}, a);
    QuaternionFromAxisAngle(&q2, QuaternionAxis{1.0f, 0.0f, 0.0f}, b);
    // Added, not multiplied, and not normalised.
    x = f32{q1.x} + f32{q2.x};
    y = f32{q1.y} + f32{q2.y};
    z = f32{q1.z} + f32{q2.z};
    w = f32{q1.w} + f32{q2.w};
  }
  const f32 scale = s.attachScale;
  // Laid out for row vectors, which is why the translation goes into elements 12 to 14 and not
  // into the last column.
  const f32 rows[3][3] = {
      {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)},
      {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)},
      {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)},
  };
  for (u32 row = 0; row < 3; ++row) {
    for (u32 col = 0; col < 3; ++col) {
      s.attachMatrix[row * 4 + col] = rows[row][col] * scale;
    }
    s.attachMatrix[row * 4 + 3] = 0.0f;
  }
  // The scale applies to the 3x3 part only; the position goes in unscaled.
  s.attachMatrix[12] = position[0];
  s.attachMatrix[13] = position[1];
  s.attachMatrix[14] = position[2];
  s.attachMatrix[15] = 1.0f;
}

// Either may be missing, for instance when the opponent's slot is empty. The race is then decided
// without a focus.
void StartOutcomeFocus(const Scene& s, u32 winner) {
  if (s.camera != 0u && winner != 0) {
    SceneCamera::StartFocus(s.camera, winner, kOutcomeFocusFrames, g_constants->outcomeFocusDistance);
  }
}

void SetRunState(u32 racer, u32 state) {
  if (racer != 0) {
    Racer::At(racer).runState = state;
  }
}

// For an empty slot the all-ones word becomes controller -1, which RecordTwoPlayerWin credits to
// nobody while still deciding the race.
u32 PadOf(u32 racer) { return racer != 0 ? u32{Racer::At(racer).padIndex} : 0xFFFFFFFFu; }

// The one-player win: the marker shown at the finish and every other racer
// caught.
void DecideWin(u32 scene, u32 winner) {
  Scene& s = Scene::At(scene);
  // With a track length of 1000 and an offset of 30 this is 1030. UpdateRaceOutcome takes the
  // first markerStep off in the same call, so the marker is first placed at 1029.5 for a step of
  // 0.5.
  const f32 finish = SceneFloat(kSceneTrackLength) + f32{g_constants->finishOffset};
  s.finishCountdown = finish;
  s.raceDecided = 1;
  s.raceWon = 1;
  // The win is already recorded at this point, so a missing marker or animator costs only the
  // display.
  if (const u32 marker = s.markerModel; marker != 0u) {
    s.markerX = finish;
    ModelObject::UpdateAndShow(marker);
    if (const u32 player = ModelObject::At(marker).animator(); player != 0u) {
      GuestVirtualCall<u32>(player, instance_group_slot::kPlay, kRacerDefaultAnimation, K1(), K0(), 0x7FFFFFFFu, K0());
    }
  }
  s.raceResult = 1;
  // The winner keeps its finished state. UpdateRaceOutcome is still in its slot loop when this
  // runs, and it finds the later slots already caught, so a rival finishing in the same frame is
  // passed over.
  for (u32 i = 0; i < kSceneSlotCount; ++i) {
    if (s.slots[i] != 0u && s.slots[i] != winner) {
      SetRunState(s.slots[i], kRunCaught);
    }
  }
}

void ClearPresenterFlag(const Scene& s) {
  if (s.owner == 0u) {
    return;
  }
  if (const u32 actors = SceneGameMode::At(s.owner).actors; actors != 0u) {
    Translate<ActorSet>(actors)->leadFlag = 0;
  }
}

}  // namespace

SceneUpdateConstants& TheSceneUpdateConstants() { return *g_constants; }

// guest 0x82459068
u32 Scene::Update(u32 scene) {
  Scene& s = At(scene);
  if (s.introRunning != 0) {
    UpdateIntro(scene);
  }
  const u32 camera = s.camera;
  if (camera != 0u) {
    Camera::UpdateMatrices(camera);
    const f32 x = SceneCamera::At(camera).base.eye[0];
    // Truncation goes toward zero. With a scale of 0.04 an x of 60 gives 2.4, so section 2, and
    // everything between -25 and 25 falls into section 0.
    s.sectionIndex = TruncateToS32(static_cast<f32>(x * f32{g_constants->sectionScale}));
  }
  ModelList::UpdateShown(&s.modelList);
  ModelList::UpdateShown(&s.auxModelList);
  // The flag is read afresh, so if UpdateIntro has just cleared it the racers start moving in this
  // same frame.
  if (s.introRunning == 0) {
    UpdateRacers(s);
  }
  // The window reaches two sections to either side, cut off at 0: section 6 covers 4 to 8, section
  // 1 covers 0 to 3.
  const s32 section = s.sectionIndex;
  const u32 first = FindSpanFirstObject(scene, section - 2 > 0 ? section - 2 : 0);
  // The span lookups cap the section; the sum saturates instead of wrapping.
  const u32 last = FindSpanLastObject(
      scene, section > std::numeric_limits<s32>::max() - 2 ? std::numeric_limits<s32>::max() : section + 2);
  // Both ends are needed. A last object of 0 would match nothing, and the walk would run on to the
  // end of the chain.
  if (first != 0 && last != 0) {
    UpdateRun(first, last, scene_spans::kChainANext);
  }
  // This chain is walked from head to tail whatever section the camera is in.
  if (s.activeChain.head != 0u) {
    UpdateRun(s.activeChain.head, s.activeChain.tail, scene_spans::kChainBNext);
  }
  // Mode 1 holds back only the counter here; the updates around it are still called.
  if (s.mode != 1) {
    s.frameCounter = s.frameCounter + 1;
  }
  // After the racers and objects, so that the matrix uses this frame's lanes and camera.
  if (camera != 0u) {
    UpdateAttachMatrix(s, camera);
  }
  UpdateActiveObjects(scene);
  // A scene whose chaser found no memory races without one.
  if (s.chaser != 0u) {
    Chaser::Update(s.chaser);
  }
  // The outcome comes before the release, so a racer that finishes and leaves play in the same
  // frame is still judged before its slot is emptied.
  const u32 result = UpdateRaceOutcome(scene);
  RemoveRetiredParticipants(scene);
  return result;
}

void Scene::RemoveRetiredParticipants(u32 scene) {
  Scene& s = At(scene);
  for (u32 i = 0; i < kSceneSlotCount; ++i) {
    const u32 racer = s.slots[i];
    if (racer == 0) {
      continue;
    }
    const Racer& r = Racer::At(racer);
    // Human racers keep their slots even when out of play; the two-player outcome looks up winner
    // and loser through slots 0 and 1.
    if (r.inPlay == 0 && !IsHumanNumber(r.playerNumber)) {
      Racer::FadeOutAllSounds(racer, 1, K0());
      // Only the slot is emptied; this loop does not free the racer.
      s.slots[i] = 0;
    }
  }
}

// Looks for a racer that is out or finished, lets the first decision stand through raceDecided,
// then counts frames up to resultDelay before answering. The answer is 0 while there is nothing to
// report, 1 for a one-player win or a decided two-player race, and 2 for a loss. Slots are judged
// in order, so of two racers finishing in one frame the lower slot decides.
u32 Scene::UpdateRaceOutcome(u32 scene) {
  Scene& s = At(scene);
  const bool two_player = s.twoPlayer != 0;
  for (u32 i = 0; i < kSceneSlotCount; ++i) {
    const u32 racer = s.slots[i];
    if (racer == 0) {
      continue;
    }
    Racer& p = Racer::At(racer);
    const u32 state = p.runState;
    if (state == kRunOut) {
      if (!two_player) {
        if (IsHumanNumber(p.playerNumber) && s.raceDecided == 0) {
          s.raceDecided = 1;
          s.raceResult = 2;
          p.runState = kRunCaught;
        }
      } else if (s.raceDecided == 0) {
        // A player who is out hands the win to the other one. The lookup relies on player one
        // sitting in slot 0 and player two in slot 1.
        const u32 winner = p.playerNumber == 1u ? u32{s.slots[1]} : u32{s.slots[0]};
        StartOutcomeFocus(s, winner);
        // This also sets raceDecided, which keeps the remaining slots of this loop from deciding
        // again.
        RecordTwoPlayerWin(scene, static_cast<s32>(PadOf(winner)));
        p.runState = kRunCaught;
      }
    } else if (state == kRunFinished) {
      if (!two_player) {
        if (IsHumanNumber(p.playerNumber) && s.raceDecided == 0) {
          DecideWin(scene, racer);
        }
        // A human finisher has set raceDecided just above, so only a computer racer gets here. One
        // whose racing byte is 0 may finish without ending the race.
        if (p.racing != 0 && s.raceDecided == 0) {
          s.raceDecided = 1;
          s.raceResult = 2;
          SetRunState(s.slots[0], kRunCaught);
        }
      } else if (s.raceDecided == 0) {
        const u32 winner = p.playerNumber == 1u ? u32{s.slots[0]} : u32{s.slots[1]};
        StartOutcomeFocus(s, winner);
        RecordTwoPlayerWin(scene, static_cast<s32>(PadOf(winner)));
        SetRunState(s.slots[0] == racer ? u32{s.slots[1]} : u32{s.slots[0]}, kRunCaught);
      }
    }
  }
  // Runs in the deciding call itself and in each one after it, so decidedFrames already goes from
  // 0 to 1 in the call that decides.
  if (s.raceDecided != 0) {
    for (u32 i = 0; i < kSceneSlotCount; ++i) {
      if (s.slots[i] != 0u) {
        Racer::StopLoopSounds(s.slots[i]);
      }
    }
    ClearPresenterFlag(s);
    if (s.raceWon == 0) {
      s.decidedFrames = s.decidedFrames + 1;
    } else if (const u32 marker = s.markerModel; marker != 0u) {
      const f32 step = g_constants->markerStep;
      s.markerX = f32{s.markerX} - step;
      GuestVector4 position;
      position.x = f32{s.markerX};
      position.y = K0();
      position.z = SceneFloat(kSceneTrackHeight);
      position.w = 0.0f;
      ModelObject::SetTransform(&ModelObject::At(marker), &position, Translate<GuestVector4>(kSceneUnitRotation), 1);
      // Marker position and countdown start equal and lose the same step, so they stay equal while
      // there is a marker.
      s.finishCountdown = f32{s.finishCountdown} - step;
      s.decidedFrames = s.decidedFrames + 1;
    } else {
      // Without a marker the won race still comes to its report.
      s.decidedFrames = s.decidedFrames + 1;
    }
  }
  // With a resultDelay of 4 the first three calls of a decided race return 0 and the fourth
  // reports. The comparison is unsigned, so a negative delay counts as a huge one and holds the
  // report back. A delay of 0 holds nothing, and an undecided race then returns its raceResult of
  // 0.
  if (static_cast<u32>(s32{s.decidedFrames}) < static_cast<u32>(s32{s.resultDelay})) {
    return 0;
  }
  if (s.chaser != 0u) {
    Chaser& c = Chaser::At(s.chaser);
    // Only a playing sound is switched, so the calls after this one do not start the fade over.
    if (c.soundState == static_cast<u32>(ChaseSoundState::Playing)) {
      c.fadeTime = K0();
      c.soundState = static_cast<u32>(ChaseSoundState::Fading);
    }
  }
  // A two-player decision does not write raceResult, so the answer has to come from the decided
  // flag.
  if (two_player && s.raceDecided != 0) {
    return 1;
  }
  return s.raceResult;
}

// Finds the side played from the winner's controller through the game state's two id and value
// pairs and adds one to that side's word. The race counts as decided even when no side can be
// credited.
void Scene::RecordTwoPlayerWin(u32 scene, s32 controller) {
  Scene& s = At(scene);
  const u32 game = GameAppInstance();
  const u32 state = game != 0 ? u32{Translate<GameApp>(game)->gameState} : 0u;
  // A negative controller has to be turned away here: cast to unsigned, -1 would match an id word
  // of all ones.
  if (controller >= 0 && state != 0) {
    GameStateObject& g = *Translate<GameStateObject>(state);
    s32 side = -1;
    if (static_cast<u32>(controller) == g.pairZeroId) {
      side = static_cast<s32>(u32{g.pairValues[0]});
    } else if (static_cast<u32>(controller) == g.pairOneId) {
      side = static_cast<s32>(u32{g.pairValues[1]});
    }
    // The side becomes an array index below, so values other than 0 and 1 are dropped.
    if (side == 0 || side == 1) {
      g.constructorWords[side] = g.constructorWords[side] + 1;
    }
  }
  s.raceDecided = 1;
  for (u32 i = 0; i < 2; ++i) {
    if (s.slots[i] != 0u) {
      Racer::FadeOutAllSounds(s.slots[i], 1, K0());
    }
  }
}

GUEST_FUNCTION(0x82459068, Scene::Update);
