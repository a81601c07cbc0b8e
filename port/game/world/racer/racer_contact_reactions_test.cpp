// The contact reactions: which effect pool, sound slot and orientation each
// zone type gives, and the move of an effect holder into the running list.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "port/game/world/racer/racer_rails_test_support.h"

namespace {

namespace st = animated_model_state;
using Slot = SoundSlotState;

// Each test stocks effect pools, fills in a racer's rail contact record by hand, calls the
// reaction and then reads which list the effect holders ended in.
class ContactReactionTest : public racer_test::RailFixture {
 protected:
  // A racer of the player attached to a line of the zone type.
  u32 Attached(u32 player, u32 zone, u32* line_out = nullptr) {
    // The line stands at (30, 40) and the racer at (3, 4), so a placed effect's position tells
    // whose place was used.
    const u32 line = Line(zone, {0, 0, 10, 0}, 30.0f, 40.0f);
    const u32 racer = Rider(player, 3.0f, 4.0f);
    // The reaction returns early unless both the rail word and the on-rail byte are set.
    Racer::At(racer).railContact.word00 = line;
    Racer::At(racer).railContact.byte24 = 1;
    if (line_out != nullptr) {
      *line_out = line;
    }
    return racer;
  }
  static void React(u32 racer, f32 vx, f32 vy, u8 first) {
    ScenePoint v;
    v.x = vx;
    v.y = vy;
    Racer::ReactToContact(racer, &v, first);
  }
  static const GuestVector4& PlacedAt(u32 holder) { return HolderModel(holder).position; }
};

TEST_F(ContactReactionTest, EachZoneTakesItsPoolAndSoundOnlyWhenItShould) {
  struct Case {
    const char* name;
    u32 zone;
    // Only the capped rail looks at this number: 1 to 4 count as human, so 0 and 5 do not.
    u32 player;
    // The hazard accepts any nonzero flag, the toggle and the dash pad only exactly 1, and the
    // capped rail ignores it.
    u8 first;
    s32 pool;       // the pool whose head moves, -1 none
    s32 soundSlot;  // the slot asked to fade in, -1 none
  };
  const Case cases[] = {
      {"capped rail, human, first contact", 0, 1, 1, 0, -1},
      {"capped rail, human, while riding", 0, 2, 0, 0, -1},
      {"capped rail, computer", 0, 0, 1, -1, -1},
      {"plain rail", 1, 1, 1, -1, -1},
      {"item zone", 3, 1, 1, -1, -1},
      {"hazard, first contact", 5, 0, 1, -1, 5},
      {"hazard, any nonzero flag", 5, 1, 2, -1, 5},
      {"hazard, while riding", 5, 1, 0, -1, -1},
      {"toggle, first contact", 6, 0, 1, 1, -1},
      {"toggle, flag 2 is not a first contact", 6, 1, 2, -1, -1},
      {"dash pad, first contact", 7, 5, 1, 2, 9},
      {"dash pad, while riding", 7, 1, 0, -1, -1},
      {"zone above 7", 8, 1, 1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 k = 0; k < kScenePoolKinds; ++k) {
      // Dropping the old chain keeps holders of the previous case out of the counts; with two
      // fresh ones, a size of 1 means exactly one was taken.
      S().freeObjects[k] = SceneChain{};
      Pool(k, 2);
    }
    S().activeObjects = SceneChain{};
    // The slot checks below expect every other slot to be off, so a sound request must not carry
    // over from the case before.
    const u32 racer = Attached(c.player, c.zone);
    React(racer, 1.0f, 0.0f, c.first);
    for (u32 k = 0; k < kScenePoolKinds; ++k) {
      // A pool of -1 matches no index, so every pool must then keep both holders.
      const bool taken = static_cast<s32>(k) == c.pool;
      EXPECT_EQ(ListOf(S().freeObjects[k]).size(), taken ? 1u : 2u) << "pool " << k;
    }
    // This also catches a holder that left its pool without reaching the running list.
    EXPECT_EQ(ListOf(S().activeObjects).size(), c.pool >= 0 ? 1u : 0u);
    for (u32 slot = 0; slot < kRacerSoundSlots; ++slot) {
      const Slot expected = static_cast<s32>(slot) == c.soundSlot ? Slot::StartRequested : Slot::Off;
      EXPECT_EQ(static_cast<Slot>(s32{Racer::At(racer).soundSlots[slot].state}), expected) << "slot " << slot;
    }
  }
}

TEST_F(ContactReactionTest, ARacerOffItsRailReactsToNothing) {
  Pool(0, 1);
  const u32 racer = Attached(1, 0);
  // Everything else the ride effect needs is in place: a human racer, a capped rail and a stocked
  // pool. Only the cleared byte can stop it, since the rail word stays set.
  Racer::At(racer).railContact.byte24 = 0;
  React(racer, 1.0f, 0.0f, 1);
  EXPECT_EQ(ListOf(S().activeObjects).size(), 0u);
}

TEST_F(ContactReactionTest, TheRideEffectStandsAtTheRacerTurnedByTheContactVector) {
  const u32 holder = Pool(0, 1)[0];
  const u32 racer = Attached(1, 0);
  // atan2(x, y) of (1, 1) is a quarter of pi about the vertical.
  React(racer, 1.0f, 1.0f, 0);
  const GuestVector4& p = PlacedAt(holder);
  EXPECT_FLOAT_EQ(p.x, 3.0f);
  EXPECT_FLOAT_EQ(p.y, 4.0f);
  // The height comes from the scene's track height constant, not from the racer.
  EXPECT_FLOAT_EQ(p.z, racer_test::kTrackHeight);
  const GuestVector4& q = HolderModel(holder).rotation;
  // A unit quaternion holds half the turn: a quarter of pi gives pi/8, so z is about 0.383 and w
  // about 0.924.
  const f32 half = static_cast<f32>(std::numbers::pi / 8.0);
  EXPECT_FLOAT_EQ(q.x, 0.0f);
  EXPECT_FLOAT_EQ(q.y, 0.0f);
  EXPECT_NEAR(q.z, std::sin(half), 1e-6);
  EXPECT_NEAR(q.w, std::cos(half), 1e-6);
}

TEST_F(ContactReactionTest, ZoneEffectsStandAtTheZoneOrItsOutlineCentre) {
  u32 line = 0;
  const u32 toggle_holder = Pool(1, 1)[0];
  const u32 racer = Attached(1, 6, &line);
  React(racer, 1.0f, 0.0f, 1);
  EXPECT_FLOAT_EQ(PlacedAt(toggle_holder).x, 30.0f) << "the toggle zone's own position";
  EXPECT_FLOAT_EQ(PlacedAt(toggle_holder).y, 40.0f);
  // The contact vector (1, 0) would give a turn of pi/2 and a w of about 0.707, so 1 shows that
  // the vector is not used here.
  EXPECT_FLOAT_EQ(HolderModel(toggle_holder).rotation.w, 1.0f) << "the default rotation";

  // The dash pad's outline is held by itself, its centre off by (5, -2).
  const u32 pad_holder = Pool(2, 1)[0];
  const u32 dash = Attached(1, 7, &line);
  // The centre is added to the holder's position, and the holder is the pad itself: 30 + 5 = 35
  // and 40 - 2 = 38.
  SceneObject::At(line).polygon.centreX = 5.0f;
  SceneObject::At(line).polygon.centreY = -2.0f;
  React(dash, 1.0f, 0.0f, 1);
  EXPECT_FLOAT_EQ(PlacedAt(pad_holder).x, 35.0f);
  EXPECT_FLOAT_EQ(PlacedAt(pad_holder).y, 38.0f);

  // Without a holder of its outline the pad places the effect at itself.
  const u32 lone_holder = Pool(2, 1)[0];
  const u32 lone = Attached(1, 7, &line);
  SceneObject::At(line).polygon.owner = 0;
  // The centre stays off zero on purpose: if it were still added, x would come out as 35.
  SceneObject::At(line).polygon.centreX = 5.0f;
  React(lone, 1.0f, 0.0f, 1);
  EXPECT_FLOAT_EQ(PlacedAt(lone_holder).x, 30.0f);
  EXPECT_FLOAT_EQ(PlacedAt(lone_holder).y, 40.0f);
}

TEST_F(ContactReactionTest, AnEffectMovesFromItsPoolToTheTailOfTheRunningList) {
  const std::vector<u32> pool = Pool(1, 3);
  const u32 running = Holder(st::kLooping, 0x1234);
  // Head and tail both name the single entry, which sends the move through its append branch
  // rather than the one for an empty list.
  S().activeObjects.head = running;
  S().activeObjects.tail = running;
  player_->SetPlaying(1);
  const GuestVector4 p{1.0f, 2.0f, 3.0f, 0.0f};
  const GuestVector4 q{0.0f, 0.0f, 0.0f, 1.0f};
  SceneObject::CopyTransformAndNotify(scene_, 1, &p, &q);
  EXPECT_EQ(ListOf(S().freeObjects[1]), (std::vector<u32>{pool[1], pool[2]}));
  EXPECT_EQ(AnimatedModel::At(pool[1]).reserved1, 0u) << "the new head has no previous";
  EXPECT_EQ(ListOf(S().activeObjects), (std::vector<u32>{running, pool[0]}));
  EXPECT_EQ(u32{S().activeObjects.tail}, pool[0]);
  // The previous link must lead back to the old tail, or the list could not be walked or unlinked
  // from its end.
  EXPECT_EQ(u32{AnimatedModel::At(pool[0]).reserved1}, running);
  EXPECT_EQ(u32{AnimatedModel::At(pool[0]).animationId}, kRacerDefaultAnimation);
  // The transform is set only when the holder's state is at least 2 after the start, so this
  // covers that branch too.
  EXPECT_FLOAT_EQ(PlacedAt(pool[0]).y, 2.0f);
}

TEST_F(ContactReactionTest, APoolThatCannotGiveAnEffectIsLeftAsItWas) {
  struct Case {
    const char* name;
    u32 holders;
    s32 state;
    u32 animation;
    bool clearPoolWord;
  };
  const Case cases[] = {
      {"empty free list", 0, st::kIdle, kNoAnimation, false},
      {"no pool", 2, st::kIdle, kNoAnimation, true},
      {"head detached", 2, st::kDetached, kNoAnimation, false},
      {"head already shows the default animation", 2, st::kPlayingOnce, kRacerDefaultAnimation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S().freeObjects[0] = SceneChain{};
    S().activeObjects = SceneChain{};
    const std::vector<u32> pool = Pool(0, c.holders);
    if (!pool.empty()) {
      // Only the head is changed. The second holder stays usable, yet it must not be taken in
      // place of a refused head.
      AnimatedModel::At(pool[0]).state = c.state;
      AnimatedModel::At(pool[0]).animationId = c.animation;
    }
    if (c.clearPoolWord) {
      S().poolObjects[0] = 0;
    }
    const GuestVector4 p{1.0f, 2.0f, 3.0f, 0.0f};
    SceneObject::CopyTransformAndNotify(scene_, 0, &p, &DefaultRotation());
    // Comparing whole lists rather than sizes also catches a changed order.
    EXPECT_EQ(ListOf(S().freeObjects[0]), pool);
    EXPECT_TRUE(ListOf(S().activeObjects).empty());
  }
  // A start the player refuses leaves the holder in its pool too.
  S().freeObjects[0] = SceneChain{};
  const std::vector<u32> pool = Pool(0, 1);
  // The unlink comes after the start has succeeded, so a refusal must leave both lists alone.
  player_->SetPlayAnswer(0);
  const GuestVector4 p{1.0f, 2.0f, 3.0f, 0.0f};
  SceneObject::CopyTransformAndNotify(scene_, 0, &p, &DefaultRotation());
  EXPECT_EQ(ListOf(S().freeObjects[0]), pool);
}

}  // namespace
