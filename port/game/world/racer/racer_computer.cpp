/*
 * Supplies the values the computer controls read and the small helpers they share. The values are
 * one global object handed out by reference, so a write through the accessor is what later readers
 * get. The helpers keep no state of their own.
 */
#include "port/game/world/racer/racer_computer.h"

#include <cmath>

#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"

namespace {

// Placeholders for the game's values; a loaded image and the game state
// bring their own.
GuestGlobal<RacerComputerConstants> g_constants("RacerComputerConstants", RacerComputerConstants{
                                                                              .playerPush = be<f32>(0.8f),
                                                                              .selfPush = be<f32>(-0.8f),
                                                                              .trackTop = be<f32>(8.0f),
                                                                              .trackBottom = be<f32>(-8.0f),
                                                                              .chaseMargin = be<f32>(4.0f),
                                                                              .steerAbove = be<f32>(-1.0f),
                                                                              .steerBelow = be<f32>(1.0f),
                                                                          });

}  // namespace

RacerComputerConstants& TheRacerComputerConstants() { return *g_constants; }

namespace racer_computer {

u32 Target(u32 racer) {
  // A racer whose scene is 0 has no target, and the test must come first because the slot can only
  // be read through a scene.
  const u32 scene = Racer::At(racer).base.scene;
  return scene != 0 ? u32{Scene::At(scene).slots[0]} : 0u;
}

f32 Distance(f32 dx, f32 dy) {
  const f32 sum = dx * dx + dy * dy;
  return std::sqrt(sum);
}

f32 ClampUnit(f32 value) {
  f32 v = value;
  if (v > SceneOne()) {
    v = SceneOne();
  }
  // Written as a negated test because NaN fails both comparisons: `v < SceneZero()` would let it
  // through, while this form turns it into K0.
  if (!(v > SceneZero())) {
    v = SceneZero();
  }
  return v;
}

}  // namespace racer_computer
