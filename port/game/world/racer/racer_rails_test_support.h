#pragma once

// What the rail tests share: a scene with line objects of chain A in
// section 0, effect pools of ready holders, recording rail sounds, the
// input manager with the players' pads and a racer with a tuning record.

#include <memory>
#include <vector>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/world/racer/racer_rails.h"
#include "port/game/world/racer/racer_test_support.h"
#include "testing/scripted_playables.h"

namespace racer_test {

inline constexpr f32 kTrackHeight = 2.5f;
inline constexpr f32 kMinimumSpeed = 3.0f;
inline constexpr f32 kHumanRailSpeed = 4.0f;
inline constexpr f32 kComputerRailSpeed = 2.0f;
inline constexpr u32 kRailSoundIds[3] = {0x6100, 0x6101, 0x6102};  // loop, start, end

class RailFixture : public RacerInputFixture {
 protected:
  void SetUp() override {
    RacerInputFixture::SetUp();
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    image_.DoubleAt(kAttenuationFloorDouble, 1.0 / 65536.0);
    image_.FloatAt(kAttenuationFactorFloat, -2000.0f);
    image_.FloatAt(kAttenuationLimitFloat, 9700.0f);
    image_.FloatAt(kSceneTrackLength, 7.0f);
    image_.FloatAt(kSceneTrackHeight, kTrackHeight);
    // One section per unit of track length.
    SceneSectionScale() = -1.0f;
    SharedElapsedVector()[0] = 1.0f;
    Scene::At(scene_).altModeParams[0] = 1.0f;
    DefaultRotation() = GuestVector4{0.0f, 0.0f, 0.0f, 1.0f};
    TheRacerRailConstants().epsilon = 1.0e-4f;
    tuning_ = image_.Reserve(128);
    Store<f32>(tuning_ + 0x18, kMinimumSpeed);
    Store<f32>(tuning_ + 0x1C, kHumanRailSpeed);
    Store<f32>(tuning_ + 0x20, kComputerRailSpeed);
  }
  void TearDown() override {
    objects_.reset();
    RacerInputFixture::TearDown();
  }

  // A racing racer of the player at (x, y) heading along (hx, hy).
  u32 Rider(u32 player, f32 x, f32 y, f32 hx = 0.0f, f32 hy = 1.0f) {
    const u32 racer = Build(0);
    Racer& r = Racer::At(racer);
    r.playerNumber = player;
    r.tuning = tuning_;
    r.base.x = x;
    r.base.y = y;
    r.heading[0] = hx;
    r.heading[1] = hy;
    r.sectionIndex = 0;
    r.railSoundState = 1;
    r.itemCapacity = 10.0f;
    r.modelHolder = Holder(animated_model_state::kLooping, kRacerDefaultAnimation);
    for (u32 i = 0; i < 3; ++i) {
      r.railSounds[i] = kRailSoundIds[i];
    }
    for (SoundSlot& s : r.soundSlots) {
      s = SoundSlot{};
    }
    return racer;
  }

  // A line object of the zone type at (x, y), its points relative to it,
  // appended to chain A in section 0. Call Index() once all are made.
  u32 Line(u32 zone, std::vector<f32> points, f32 x = 0.0f, f32 y = 0.0f) {
    const u32 object = image_.Reserve(sizeof(SceneObjectGroup));
    SceneObject::Construct(object, scene_);
    SceneObject& o = SceneObject::At(object);
    o.kind = zone;
    o.x = x;
    o.y = y;
    SetOutline(object, points);
    Scene& s = Scene::At(scene_);
    o.previous = s.objectChain.tail;
    if (s.objectChain.tail != 0u) {
      SceneObject::At(s.objectChain.tail).next = object;
    } else {
      s.objectChain.head = object;
    }
    s.objectChain.tail = object;
    return object;
  }
  // A group of chain B with the line's outline, in section 0.
  u32 GroupLine(u32 zone, std::vector<f32> points, f32 x = 0.0f, f32 y = 0.0f) {
    const u32 object = image_.Reserve(sizeof(SceneObjectGroup));
    SceneObjectGroup::Construct(object, scene_);
    SceneObjectGroup& g = SceneObjectGroup::At(object);
    g.base.kind = zone;
    g.base.x = x;
    g.base.y = y;
    SetOutline(object, points);
    Scene& s = Scene::At(scene_);
    g.activePrevious = s.activeChain.tail;
    if (s.activeChain.tail != 0u) {
      SceneObjectGroup::At(s.activeChain.tail).activeNext = object;
    } else {
      s.activeChain.head = object;
    }
    s.activeChain.tail = object;
    return object;
  }
  void SetOutline(u32 object, const std::vector<f32>& points) {
    const u32 data = image_.Reserve(static_cast<u32>(4 * points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
      Store<f32>(data + 4 * static_cast<u32>(i), points[i]);
    }
    ScenePolygon::SetPoints(&SceneObject::At(object).polygon, object, data, static_cast<u32>(points.size() / 2), 0);
  }
  void Index() { Scene::ResetState(scene_); }

  // `n` ready holders in pool k's free list; answers them in list order.
  std::vector<u32> Pool(u32 k, u32 n) {
    std::vector<u32> holders;
    Scene& s = Scene::At(scene_);
    for (u32 i = 0; i < n; ++i) {
      const u32 h = Holder(animated_model_state::kIdle, kNoAnimation);
      AnimatedModel& m = AnimatedModel::At(h);
      m.reserved0 = 0;
      m.reserved1 = s.freeObjects[k].tail;
      if (s.freeObjects[k].tail != 0u) {
        AnimatedModel::At(s.freeObjects[k].tail).reserved0 = h;
      } else {
        s.freeObjects[k].head = h;
      }
      s.freeObjects[k].tail = h;
      holders.push_back(h);
    }
    s.poolObjects[k] = holders.empty() ? 0u : holders.front();
    return holders;
  }
  // The holders of a list, head to tail.
  static std::vector<u32> ListOf(const SceneChain& chain) {
    std::vector<u32> out;
    for (u32 h = chain.head; h != 0 && out.size() < 64; h = AnimatedModel::At(h).reserved0) {
      out.push_back(h);
    }
    return out;
  }
  Scene& S() { return Scene::At(scene_); }

  std::unique_ptr<playable_test::PlayableObjects> objects_;
  u32 tuning_ = 0;
};

}  // namespace racer_test
