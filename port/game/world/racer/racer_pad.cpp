// The racing racer's control step: players 1 and 2 steer with the stick,
// turned by the camera's roll, hold back with one button and use items
// with three; computer racers run their kind's control. Every racer then
// runs its effect's timer and its post-control step. Also the item drop.

#include <cmath>
#include <iterator>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/random/random.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_tables.h"

namespace {

// Placeholders for the image's and the game state's values; a loaded image
// brings its own.
GuestGlobal<RacerControlConstants> g_constants("RacerControlConstants", RacerControlConstants{
                                                                            .rollScale = be<f32>(1.0f),
                                                                            .sectorB1 = be<f32>(-0.25f),
                                                                            .sectorB2 = be<f32>(0.25f),
                                                                            .sectorB3 = be<f32>(1.0f),
                                                                            .sectorB4 = be<f32>(2.0f),
                                                                            .sectorB5 = be<f32>(-2.0f),
                                                                            .sectorB6 = be<f32>(-1.0f),
                                                                            .sectorB8 = be<f32>(3.2f),
                                                                            .sectorB10 = be<f32>(-0.5f),
                                                                            .nearRadius = be<f32>(2.5f),
                                                                            .effectFactor = be<f32>(-1.0f),
                                                                            .restFraction = be<f32>(0.5f),
                                                                            .probeLowerLimit = be<f32>(-1.0f),
                                                                            .laneYMax = be<f32>(4.0f),
                                                                            .laneYMin = be<f32>(-4.0f),
                                                                        });

// The logical inputs of the pad control.
constexpr s32 kStickA = 10;
constexpr s32 kStickB = 9;
constexpr u32 kHoldButton = 31;
constexpr u32 kDashButton = 32;
constexpr u32 kFirstDropButton = 33;
constexpr u32 kSecondDropButton = 30;
// The hold button is tested with kHeld and acts on each step while it is down; the item buttons
// are tested with kPressed.
constexpr u8 kHeld = 0x01;
constexpr u8 kPressed = 0x10;

// The item categories and keys the buttons use.
constexpr u32 kDashItems = 2;
constexpr u32 kFirstDropItems = 3;
constexpr u32 kSecondDropItems = 4;
// Keys select an item definition in DropItem, while the categories above index the racer's
// itemCounts. The two number ranges are unrelated.
constexpr u32 kTwoPlayerFirstDropKey = 10;
constexpr u32 kFirstDropKey = 27;
constexpr u32 kSecondDropKey = 11;

constexpr u32 kPoseBlocked = 1;
constexpr u32 kPoseDash = 3;
constexpr u32 kHoldVibration = 7;
constexpr u32 kDashVibration = 4;
constexpr u32 kDropVibration = 5;
constexpr u32 kFirstDropSoundSlot = 4;
constexpr u32 kSecondDropSoundSlot = 6;
constexpr u32 kEffectOn = 1;

Racer& R(u32 racer) { return Racer::At(racer); }

// Numbers 3 and 4 count as human although they read no pad here. StepEffect relies on this to keep
// its random restart for computer racers.
bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

// An input the channel map leaves unassigned reads as untouched.
u8 StateByte(const InputController& c, u32 input) {
  // The map only decides whether the input counts; the flags themselves are indexed by the logical
  // input, not by the mapped index.
  return c.MappedIndex(input) != 0 ? c.buttonFlags[0][input] : u8{0};
}

// The camera's roll as one of eight sectors; an upright camera without a
// scene camera.
u32 RollSector(const Racer& r) {
  f32 ux = SceneZero();
  f32 uy = SceneOne();
  if (r.base.scene != 0u) {
    if (const u32 camera = Scene::At(r.base.scene).camera; camera != 0u) {
      ux = SceneCamera::At(camera).up[0];
      uy = SceneCamera::At(camera).up[1];
    }
  }
  const RacerControlConstants& c = TheRacerControlConstants();
  // The x part goes first, so the angle is measured from upright: an up vector of (0, 1) gives 0
  // and (1, 0) gives a quarter turn.
  const f32 angle = static_cast<f32>(std::atan2(static_cast<f64>(ux), static_cast<f64>(uy)));
  const f32 a = f32{c.rollScale} * angle;
  const f32 k0 = SceneZero();
  // Row order matters because the rows overlap. With the bounds -0.25 to 0.25 in the first row and
  // 0 to 0.5 in the fifth, 0.2 lies in both and must give sector 1, while 0.3 gives 5. The last
  // row's lower bound is also the factor StepEffect multiplies the steering by, so changing that
  // value moves both.
  const struct {
    f32 low, high;
  } rows[] = {
      {c.sectorB1, c.sectorB2},
      {c.sectorB3, c.sectorB4},
      {c.sectorB5, c.sectorB6},
      {c.nearRadius, c.sectorB8},
      {k0, TheRacerConstants().halfFactor},
      {c.sectorB10, k0},
      {c.effectFactor, c.sectorB10},
  };
  // Both bounds are exclusive, so an angle exactly on a bound goes on to the later rows and ends
  // as 8 if none holds it.
  for (u32 i = 0; i < std::size(rows); ++i) {
    if (rows[i].low < a && a < rows[i].high) {
      return i + 1;
    }
  }
  return 8;  // also a NaN angle
}

// The stick's steering as the sector turns it: an exact diagonal takes
// axis b.
f32 SectorSteer(u32 sector, f32 a, f32 b) {
  // Only the axis with the larger magnitude is used; the two are not combined. With a = 0.8 and b
  // = 0.3, sectors 1, 3, 5 and 6 give 0.8 and the others give -0.8.
  const bool use_b = std::fabs(a) <= std::fabs(b);
  switch (sector) {
    case 1:
    case 5:
      return use_b ? -b : a;
    case 2:
    case 7:
      return use_b ? b : -a;
    case 3:
    case 6:
      return use_b ? b : a;
    default:
      return use_b ? -b : -a;
  }
}

// The rules of an item use, without its sounds: nothing in the alternate
// mode; a stocked category gives one up; an empty one only with free use.
bool UseItem(Racer& r, u32 category) {
  // The mode is tested before the stock and free use, so it refuses both and leaves the count
  // untouched.
  if (r.base.scene != 0u && Scene::At(r.base.scene).altMode != 0) {
    return false;
  }
  // The zero test also guards the unsigned count, which would wrap on a decrement. Free use does
  // not spare the stock: a racer with items left still pays one.
  if (r.itemCounts[category] == 0u) {
    return r.freeItemUse != 0;
  }
  r.itemCounts[category] = r.itemCounts[category] - 1;
  return true;
}

// Takes the racer's controller through sector, steering, hold and the three item buttons, in that
// order. Leaving early is harmless to the rest of the step, since ApplyPadControl runs the effect
// and the post-control step itself.
void PadControl(u32 racer) {
  Racer& r = R(racer);
  InputManager* input = RacerInputManager();
  const s32 pad = static_cast<s32>(u32{r.padIndex});
  const InputController* controller = input != nullptr ? input->ControllerAt(pad) : nullptr;
  if (controller == nullptr) {
    return;
  }
  const f32 a = input->GetChannelValue(pad, kStickA);
  const f32 b = input->GetChannelValue(pad, kStickB);
  const u32 sector = RollSector(r);
  // Both entries are written before the start test, so the sectors follow the camera even while
  // the racer may not steer yet.
  r.directionSectors[0] = sector;
  r.directionSectors[1] = sector;
  // The test is strict: a racer at exactly zero has not started and keeps its previous steering.
  const bool started = f32{r.base.x} > SceneZero();
  if (started) {
    r.steer = SectorSteer(sector, a, b);
  }
  // The start test belongs to this condition, so a button held before the start takes the else
  // branch and stops the vibration.
  if ((StateByte(*controller, kHoldButton) & kHeld) != 0 && started) {
    Racer::SetPose(racer, kPoseBlocked);
    Racer::PlayVibration(racer, kHoldVibration);
  } else {
    Racer::StopVibration(racer, kHoldVibration);
  }
  if (!started) {
    return;
  }
  const f32 fade = TheRacerConstants().soundFadeTime;
  // UseItem spends stock as a side effect, so it must stay to the right of the press test; the
  // other way round an item would go on every step. The three buttons are tested independently, so
  // one step can dash and drop.
  if ((StateByte(*controller, kDashButton) & kPressed) != 0 && UseItem(r, kDashItems)) {
    Racer::SetPose(racer, kPoseDash);
    Racer::PlayVibration(racer, kDashVibration);
  }
  if ((StateByte(*controller, kFirstDropButton) & kPressed) != 0 && UseItem(r, kFirstDropItems)) {
    Racer::FadeInSound(racer, kFirstDropSoundSlot, fade);
    // Only player 1 of a two-player race drops the first key; player 2 there, and either player
    // otherwise, drops the second.
    const bool two_player = r.base.scene != 0u && Scene::At(r.base.scene).twoPlayer != 0;
    Racer::DropItem(racer, r.playerNumber == 1u && two_player ? kTwoPlayerFirstDropKey : kFirstDropKey);
    Racer::PlayVibration(racer, kDropVibration);
  }
  if ((StateByte(*controller, kSecondDropButton) & kPressed) != 0 && UseItem(r, kSecondDropItems)) {
    Racer::FadeInSound(racer, kSecondDropSoundSlot, fade);
    // The item is already paid for here. If DropItem places nothing, the count stays reduced and
    // the sound and vibration still run.
    Racer::DropItem(racer, kSecondDropKey);
    Racer::PlayVibration(racer, kDropVibration);
  }
}

void StepEffect(u32 racer) {
  Racer& r = R(racer);
  if (r.effectState != kEffectOn) {
    return;
  }
  const f32 factor = TheRacerControlConstants().effectFactor;
  // The factor applies to whatever steering is present. Players 1 and 2 with a pad have just had
  // it rewritten from the stick, but racers 3 and 4 have not, so with a factor of -1 their
  // steering changes sign on every step.
  r.steer = f32{r.steer} * factor;
  // Zero times a negative factor is negative zero, which still compares equal to zero. A random
  // number is drawn only in this case, so the condition also affects the values later draws
  // return.
  if (f32{r.steer} == SceneZero() && !IsHumanNumber(r.playerNumber)) {
    r.steer = (RandomNext() & 1) == 0 ? factor : SceneOne();
  }
  r.effectTimer = f32{r.effectTimer} - RacerFrameStep();
  // Ending needs a timer below zero: 0.5 with steps of 0.25 goes to 0.25, then 0, and ends on the
  // third step.
  if (f32{r.effectTimer} < SceneZero()) {
    Racer::SetEffectModelShown(racer, 0);
  }
}

}  // namespace

RacerControlConstants& TheRacerControlConstants() { return *g_constants; }

// Numbers other than 0, 1 and 2 get no control of their own and keep their steering, but still run
// the effect and the post-control step.
void Racer::ApplyPadControl(u32 racer) {
  const u32 number = R(racer).playerNumber;
  if (number == 0) {
    GuestVirtualCall<void>(racer, racer_class_slot::kComputerControl * 4);
  } else if (number == 1 || number == 2) {
    PadControl(racer);
  }
  // The effect must follow the control, which may overwrite the steering, and precede the
  // post-control step, which then works from the turned value.
  StepEffect(racer);
  GuestVirtualCall<void>(racer, racer_class_slot::kPostControl * 4);
}

void Racer::DropItem(u32 racer, u32 key) {
  const Racer& r = R(racer);
  // An unknown key or a racer without a scene drops nothing, and the caller is not told.
  const u32 record = FindOutlineTemplate(key);
  if (record == 0 || r.base.scene == 0u) {
    return;
  }
  const SceneObjectClass& c = *Translate<SceneObjectClass>(record);
  // AddObject takes the position as a guest address, so x and y are laid out as two adjacent
  // floats in a guest stack frame of eight bytes.
  GuestStackFrame frame(8);
  Store<f32>(frame.address(), r.base.x);
  Store<f32>(frame.address() + 4, r.base.y);
  const u32 item =
      Scene::AddObject(r.base.scene, c.word14, c.points, c.count, c.key, c.colour, frame.address(), r.sectionIndex);
  if (item == 0) {
    return;
  }
  SceneObject& o = SceneObject::At(item);
  // The outline's own centre is taken off so that it lands on the racer's y: with the racer at 3
  // and a centre of 0.5, the object goes to 2.5. The orientation is applied only after this
  // change.
  o.y = f32{r.base.y} - f32{o.polygon.centreY};
  SceneObject::ApplyOrientation(item);
  o.movingPath = racer;
}
