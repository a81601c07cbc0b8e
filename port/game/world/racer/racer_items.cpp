// The racer's item counts: fifteen categories under one capacity.

#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"

namespace {

// Items added to each start count of a human racer; 0 by default. Least
// form: no game-state code sets it yet.
GuestGlobal<be<u32>> g_bonus_start_items("BonusStartItems");

// The categories in use: the dash and the two dropped items.
constexpr u32 kDash = 2;
constexpr u32 kDropA = 3;
constexpr u32 kDropB = 4;
constexpr u32 kTwoPlayerGrants = 3;
// The sound slots a use of the dropped items fades in.
constexpr u32 kDropASlot = 4;
constexpr u32 kDropBSlot = 6;

Racer& R(u32 racer) { return Racer::At(racer); }

const Scene* SceneOf(const Racer& r) { return r.base.scene != 0u ? &Scene::At(r.base.scene) : nullptr; }

bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

}  // namespace

be<u32>& BonusStartItems() { return g_bonus_start_items.get(); }

u32 Racer::CountItems(u32 racer) {
  u32 sum = 0;
  for (const be<u32>& count : R(racer).itemCounts) {
    sum += count;
  }
  return sum;
}

void Racer::ClearItems(u32 racer) {
  for (be<u32>& count : R(racer).itemCounts) {
    count = 0;
  }
}

u32 Racer::TryAddItem(u32 racer, u32 category) {
  Racer& r = R(racer);
  if (category >= kRacerItemCategories) {
    return 0;
  }
  const f64 held = static_cast<f64>(CountItems(racer));
  if (held < static_cast<f64>(f32{r.itemCapacity})) {
    r.itemCounts[category] = r.itemCounts[category] + 1;
    return 1;
  }
  return 0;
}

u32 Racer::TryUseItem(u32 racer, s32 category) {
  Racer& r = R(racer);
  const Scene* scene = SceneOf(r);
  if (scene != nullptr && scene->altMode != 0) {
    return 0;
  }
  if (category < -1 || category >= static_cast<s32>(kRacerItemCategories)) {
    return 0;
  }
  // Any category: the use takes from the lowest one that holds an item.
  s32 taken = category;
  if (category == -1) {
    for (u32 c = 0; c < kRacerItemCategories; ++c) {
      if (r.itemCounts[c] != 0u) {
        taken = static_cast<s32>(c);
        break;
      }
    }
  }
  const u32 held = category == -1 ? CountItems(racer) : u32{r.itemCounts[static_cast<u32>(category)]};
  if (held == 0) {
    if (r.freeItemUse == 0) {
      return 0;
    }
  } else {
    r.itemCounts[static_cast<u32>(taken)] = r.itemCounts[static_cast<u32>(taken)] - 1;
  }
  const f32 fade = TheRacerConstants().soundFadeTime;
  if (category == static_cast<s32>(kDropA)) {
    FadeInSound(racer, kDropASlot, fade);
  } else if (category == static_cast<s32>(kDropB)) {
    FadeInSound(racer, kDropBSlot, fade);
  }
  return 1;
}

void Racer::GrantStartItems(u32 racer) {
  const Racer& r = R(racer);
  const Scene* scene = SceneOf(r);
  if (scene != nullptr && scene->twoPlayer != 0) {
    for (u32 i = 0; i < kTwoPlayerGrants; ++i) {
      TryAddItem(racer, kDropA);
      TryAddItem(racer, kDash);
      TryAddItem(racer, kDropB);
    }
    return;
  }
  if (!IsHumanNumber(r.playerNumber) || scene == nullptr) {
    return;
  }
  const u32 bonus = BonusStartItems();
  // Start counts of categories 3, 2 and 4, in the scene's order 2, 3, 4.
  const struct {
    u32 category;
    u32 charge;
  } grants[] = {{kDropA, 1}, {kDash, 0}, {kDropB, 2}};
  for (const auto& g : grants) {
    // Past the capacity nothing more is added: stop there, so a huge count
    // does not run on.
    for (u32 i = 0; i < scene->startCharges[g.charge] + bonus; ++i) {
      if (TryAddItem(racer, g.category) == 0) {
        break;
      }
    }
  }
}
