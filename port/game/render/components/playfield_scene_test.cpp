// The playfield's scene build: the slots' and effect models from the
// playfield scene by the player count's names, their limits and hidden
// state, the board and scene group given the scene, and the rebuilds.

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "port/game/render/components/playfield_scene_test_support.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"

namespace {

using namespace playfield_scene_test;

// Runs the same mode block through both player counts. DestroyScene ends each pass because Fill
// only pushes a model onto the slot's list, so a second build on an undestroyed slot would link
// its model beside the old one.
TEST_F(PlayfieldSceneTest, SlotsTakeThePlayerCountsNamesAndTheLimits) {
  Register(MakeScene());
  P::SlotLimit(0) = 2;
  P::SlotLimit(1) = 4;
  P::SlotLimit(2) = 10;
  struct Case {
    u8 twoPlayers;
    std::array<u32, 6> names;
  };
  // The identifiers are spelled out instead of read from the name tables, so a changed table fails
  // here. Only the first three differ between the cases: slots 3 to 5 take the two-player names in
  // both.
  const Case cases[] = {
      {0, {0x3BD0AA9F, 0xA9D05FA9, 0xC250D354, 0xF2DBAA7F, 0xE87BA60A, 0xE1442D91}},
      {1, {0x44D9BC47, 0xAC193B43, 0xA941F9BF, 0xF2DBAA7F, 0xE87BA60A, 0xE1442D91}},
  };
  for (const Case& c : cases) {
    SetTwoPlayers(c.twoPlayers);
    // A slot's earlier charges do not survive a fill.
    Slot(1).count = 3;
    Slot(1).flagB = 1;
    Slot(1).value = 0.5f;
    P::BuildScene(mode_, 12, 10);
    for (u32 k = 0; k < 6; ++k) {
      const ModelSlot& s = Slot(k);
      // Asserts rather than expects, since MadeFrom and Hidden below read through the model's
      // address.
      ASSERT_NE(s.model, 0u) << int{c.twoPlayers} << " slot " << k;
      EXPECT_EQ(MadeFrom(s.model), c.names[k]) << int{c.twoPlayers} << " slot " << k;
      EXPECT_EQ(s.objects.models, s.model) << "the slot's lists own its model";
      // Three limits serve six slots: with the values above, slots 1 and 4 both get 4, and slots 2
      // and 5 both get 10.
      EXPECT_EQ(s.limit, u32{P::SlotLimit(k % 3)}) << k;
      EXPECT_EQ(s.count, 0u);
      EXPECT_EQ(f32{s.value}, 0.0f);
      EXPECT_EQ(s.flagA, 0);
      EXPECT_EQ(s.flagB, 0);
      EXPECT_EQ(s.locked, 1);
      EXPECT_TRUE(Hidden(s.model)) << k;
    }
    EXPECT_EQ(Field().variant, c.twoPlayers) << "the scene group is loaded for the player count";
    DestroyScene();
  }
}

// Checks the effect objects by index and then by list position, which differ because creation
// follows kEffectOrder while storage follows the effect's own number.
TEST_F(PlayfieldSceneTest, EffectModelsAreMadeInTheirOrderAndHidden) {
  Register(MakeScene());
  P::BuildScene(mode_, 10, 8);
  for (u32 e = 0; e < 3; ++e) {
    ASSERT_NE(Effect(e), 0u) << e;
    EXPECT_EQ(MadeFrom(Effect(e)), P::kEffectNames[e]) << e;
    EXPECT_TRUE(Hidden(Effect(e))) << e;
  }
  // Made 0, 2, 1, each linked at the head.
  const u32 head = Extra()->models;
  EXPECT_EQ(head, Effect(1));
  EXPECT_EQ(ModelObject::At(Effect(1)).next, Effect(2));
  EXPECT_EQ(ModelObject::At(Effect(2)).next, Effect(0));
  // The first model made ends the chain, so the list reads 1, 2, 0 and holds nothing else.
  EXPECT_EQ(ModelObject::At(Effect(0)).next, 0u);
}

TEST_F(PlayfieldSceneTest, TheBuildGivesTheBoardTheSceneAndTheGroupAndSetsTheCamera) {
  const u32 scene = MakeScene();
  Register(scene);
  // Non-zero seeds here and in word1640 make the zeros checked below the work of the build rather
  // than of the fixture's zero fill.
  P::SceneWords()[0] = 7;
  P::SceneWords()[1] = 8;
  TheBoard().word1640 = 5;
  P::BuildScene(mode_, 10, 8);
  EXPECT_EQ(TheBoard().definitions, scene);
  EXPECT_EQ(TheBoard().field, mode_ + P::kSceneGroup);
  EXPECT_EQ(TheBoard().word1640, 0u);
  EXPECT_EQ(Field().word160, mode_) << "the scene group's back pointer";
  EXPECT_EQ(Field().columns, 10);
  EXPECT_EQ(Field().rows, 8);
  EXPECT_EQ(P::SceneWords()[0], 0u);
  EXPECT_EQ(P::SceneWords()[1], 0u);
  // The scene has no main model: no scene camera, the default one draws.
  EXPECT_EQ(Load<u32>(mode_ + P::kSceneCamera), 0u);
  EXPECT_EQ(ViewCamera(0), ViewSlots::kDefaultCamera);
}

// Covers two separate gaps: single names absent from a registered scene, then no scene at all.
TEST_F(PlayfieldSceneTest, MissingNamesLeaveTheirSlotsEmptyAndAMissingSceneKeepsTheBoardsDefinitions) {
  Register(MakeScene({P::kOnePlayerSlotNames[1], P::kEffectNames[2]}));
  P::BuildScene(mode_, 10, 8);
  EXPECT_EQ(Slot(1).model, 0u);
  EXPECT_EQ(Slot(1).objects.models, 0u);
  // Fill writes the slot's state whether or not a model was made, so an empty slot is locked like
  // a full one.
  EXPECT_EQ(Slot(1).locked, 1);
  EXPECT_NE(Slot(0).model, 0u);
  EXPECT_EQ(Effect(2), 0u);
  EXPECT_NE(Effect(1), 0u);
  DestroyScene();

  GlobalIdMap::Construct();  // nothing registered
  // Read after DestroyScene, so the comparison covers the second build alone.
  const u32 kept = TheBoard().definitions;
  P::BuildScene(mode_, 10, 8);
  EXPECT_EQ(TheBoard().definitions, kept);
  for (u32 k = 0; k < 6; ++k) {
    EXPECT_EQ(Slot(k).model, 0u) << k;
  }
}

// The order is the point: build, register, build again. The lookup takes the first entry among
// equal keys, so an empty entry left by the first build would still win after the registration.
TEST_F(PlayfieldSceneTest, ABuildBeforeTheSceneIsRegisteredDoesNotHideItLater) {
  P::BuildScene(mode_, 10, 8);
  EXPECT_EQ(Slot(0).model, 0u);
  Register(MakeScene());
  P::BuildScene(mode_, 10, 8);
  EXPECT_NE(Slot(0).model, 0u) << "the first build added no entry in front of the scene's";
}

TEST_F(PlayfieldSceneTest, RebuildsEmptyTheGroupAndTheBoardAndBuildTheirSize) {
  Register(MakeScene());
  struct Case {
    void (*rebuild)(u32);
    s32 columns;
    s32 rows;
  };
  for (const Case& c : {Case{&P::RebuildSmall, 10, 8}, Case{&P::RebuildLarge, 12, 10}}) {
    // Starting at 12 by 10 means the small rebuild has to change the size. The large one ends at
    // the size it began with, so there the removed piece and the overwritten words are what show
    // the rebuild.
    P::BuildScene(mode_, 12, 10);
    const u32 piece = Board::PlacePiece(mode_ + P::kBoard, 2, 1, 1, mode_);
    ASSERT_NE(piece, 0u);
    // Level words of the last build: gone before the new one is made.
    Field().modelD = 0x1234;
    Field().markerModel[1] = 0x5678;
    c.rebuild(mode_);
    EXPECT_EQ(Board::GetPieceAt(mode_ + P::kBoard, 1, 1), 0u) << "the board's pieces are destroyed";
    EXPECT_EQ(TheBoard().piecesEnd, TheBoard().piecesBegin);
    // The new build may give modelD a model of its own, so only the planted value is ruled out,
    // while the marker word has to come back as 0.
    EXPECT_NE(Field().modelD, 0x1234u);
    EXPECT_EQ(Field().markerModel[1], 0u);
    EXPECT_EQ(Field().columns, c.columns);
    EXPECT_EQ(Field().rows, c.rows);
    EXPECT_NE(Slot(0).model, 0u);
    DestroyScene();
  }
}

TEST_F(PlayfieldSceneTest, SlotsShowHideAndDrawTheirModel) {
  Register(MakeScene());
  P::BuildScene(mode_, 10, 8);
  const u32 model = Slot(2).model;
  // Drops the calls logged by the build, which itself hides the slots' models, so the list below
  // holds just this show and this hide.
  ClearCalls();
  ModelSlot::SetVisible(SlotAddress(2), 1);
  EXPECT_NE(ModelObject::At(model).flags & model_flag::kShown, 0u);
  ModelSlot::SetVisible(SlotAddress(2), 0);
  EXPECT_TRUE(Hidden(model));
  EXPECT_EQ(Only({"RenderInstance::Show", "RenderInstance::Hide"}),
            (std::vector<std::string>{"RenderInstance::Show", "RenderInstance::Hide"}));
  // An empty slot does nothing.
  Slot(3).model = 0;
  // Zeroing the model field leaves the model linked in the slot's object list, so DestroyScene
  // still destroys it at teardown.
  ClearCalls();
  ModelSlot::SetVisible(SlotAddress(3), 1);
  ModelSlot::SetVisible(SlotAddress(3), 0);
  EXPECT_TRUE(Only({"RenderInstance::Show", "RenderInstance::Hide"}).empty());
}

}  // namespace
