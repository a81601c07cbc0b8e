#pragma once

// The playfield scene tests' fixture: a playfield mode block from the
// game's allocator with its scene group, board, slots and effect lists
// initialised as construction leaves them, and the playfield scene, a
// container holding every piece definition, the decorations, the slots'
// models and the effect models, registered under the playfield's key.

#include <vector>

#include "port/game/core/maps/static_maps.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/board/board_assembly_test_support.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "testing/definition_list_builder.h"

namespace playfield_scene_test {

using orv::testing::DefinitionListBuilder;
using P = PlayfieldMode;

class PlayfieldSceneTest : public board_test::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_constants::CellCentreOffset() = 0.5f;
    GlobalIdMap::Construct();
    mode_ = AllocateMemory(P::kSize);
    tol::memory::Fill(mode_, 0, P::kSize);
    BoardField::Init(BoardField::At(mode_ + P::kSceneGroup));
    Board::Init(mode_ + P::kBoard);
    for (u32 k = 0; k < 6; ++k) {
      ModelSlot::Init(SlotAddress(k));
    }
    ObjectLists::Init(Extra());
  }
  void TearDown() override {
    if (mode_ != 0) {
      DestroyScene();
      FreeMemory(mode_);
    }
    BoardTest::TearDown();
  }

  // The playfield scene with every name but those left out.
  u32 MakeScene(const std::vector<u32>& left_out = {}) {
    DefinitionListBuilder builder(AllocateMemory);
    const auto add = [&](u32 id) {
      for (const u32 skip : left_out) {
        if (skip == id) {
          return;
        }
      }
      builder.Add(
          {.id = id, .nodes = {DefinitionListBuilder::Node{}}, .animations = {}, .model = true, .name = nullptr});
    };
    for (u32 kind = 0; kind < board_constants::kPieceDefinitionCount; ++kind) {
      add(board_constants::PieceDefinitionHashes()[kind]);
    }
    for (const u32 id : board_test::kPropModels) {
      add(id);
    }
    for (const u32 id : board_test::kDecorationModels) {
      add(id);
    }
    for (const u32 id : P::kTwoPlayerSlotNames) {
      add(id);
    }
    for (u32 k = 0; k < 3; ++k) {
      add(P::kOnePlayerSlotNames[k]);
    }
    for (const u32 id : P::kEffectNames) {
      add(id);
    }
    return builder.Build();
  }
  // The scene under the playfield's key, as a registered table leaves it.
  void Register(u32 scene) {
    const u32 entry = AllocateMemory(sizeof(RegistrationEntry));
    RegistrationEntry& e = *Translate<RegistrationEntry>(entry);
    e.identifier = P::kSceneKey;
    e.name = 0;
    e.object = scene;
    e.dataOffset = 0;
    GlobalIdMap::Map().InsertEqual(GlobalIdMap::Map().AllocateNode(P::kSceneKey, entry));
  }
  void SetTwoPlayers(u8 two) {
    Store<u8>(mode_ + P::kTwoPlayers, two);
    Store<u8>(game_state_ + GameStateObject::kEntryMarksBlocked, two);
  }
  // What the mode's unload gives back: the lists of the scene group, the
  // board, the slots and the effect models.
  void DestroyScene() {
    BoardField::Clear(BoardField::At(mode_ + P::kSceneGroup));
    Board::Clear(mode_ + P::kBoard);
    Board& b = Board::At(mode_ + P::kBoard);
    if (b.piecesBegin != 0u) {
      FreeMemory(b.piecesBegin);
    }
    b.piecesBegin = 0;
    b.piecesEnd = 0;
    b.piecesCapacity = 0;
    for (u32 k = 0; k < 6; ++k) {
      ModelSlot::Destroy(SlotAddress(k));
      Slot(k).model = 0;
    }
    ObjectLists::DestroyAll(Extra());
  }

  u32 SlotAddress(u32 k) const { return mode_ + P::kSlots + k * P::kSlotSize; }
  ModelSlot& Slot(u32 k) const { return ModelSlot::At(SlotAddress(k)); }
  ObjectLists* Extra() const { return Translate<ObjectLists>(mode_ + P::kExtraModels); }
  u32 Effect(u32 e) const { return Load<u32>(mode_ + P::kEffectObjects + 4 * e); }
  Board& TheBoard() const { return Board::At(mode_ + P::kBoard); }
  BoardField& Field() const { return *BoardField::At(mode_ + P::kSceneGroup); }
  // The definition identifier a model was made from.
  static u32 MadeFrom(u32 model) {
    const u32 instance = ModelObject::At(model).firstInstance;
    return DefinitionListBuilder::IdOf(Load<u32>(instance + offsetof(RenderInstance, definition)));
  }
  static bool Hidden(u32 model) {
    const u32 flags = ModelObject::At(model).flags;
    return (flags & model_flag::kShown) == 0 && (flags & model_flag::kSnapPending) != 0;
  }

  u32 mode_ = 0;
};

}  // namespace playfield_scene_test
