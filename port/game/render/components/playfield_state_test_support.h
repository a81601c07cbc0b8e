/*
 * Builds a playfield mode in guest memory and records what the state operations do to it. SetUp
 * wires the component, board and sound bank into the mode and prepares a class table for pieces
 * whose entries are the small recording functions here. Those functions write to an event list
 * through a global pointer, and a test empties the list with Take to see only what followed. Tests
 * then place pieces and cursors, make a state and call an operation on it directly or through the
 * component.
 */
#pragma once

// A playfield mode with its component, scene group, board, charge slots and
// sound bank, for the tests of the playfield's state operations.

#include "port/game/render/components/playfield_state.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/sound_bank_test_support.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/objects/game_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace playfield_state_test {

using orv::testing::ImageBuilder;
using C = StateMachineComponent;

// Class-table entries are plain functions with no way to reach the fixture, hence a global. It is
// set only between SetUp and TearDown, and Note uses it unchecked, so no recording entry may run
// outside that span.
inline std::vector<std::string>* g_events = nullptr;
// SetUp does not reset this, so a test that depends on the answer must set it first.
inline u32 g_query_answer = 0;

inline void Note(const std::string& what, u32 object) {
  g_events->push_back(what + " " + fmt::format("{:08X}", object));
}
// One recorder per event name. The name must be an array with static storage, as a string literal
// cannot be a template argument; hence kResume and kLeave.
template <const char* kWhat>
void Record(u32 state) {
  Note(kWhat, state);
}
inline constexpr char kResume[] = "resume";
inline constexpr char kLeave[] = "leave";
inline u32 DeleteState(u32 state, u32 flags) {
  Note("delete", state);
  return FinishDeletingDestructor(state, flags);
}
inline void Nothing(u32) {}
// Only records: pieces are reserved in the image, not allocated, so there is nothing to free.
inline u32 DestroyPiece(u32 piece, u32) {
  Note("destroy", piece);
  return 0;
}
inline u32 QueryPiece(u32 piece) {
  Note("query", piece);
  return g_query_answer;
}

class PlayfieldStateFixture : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_events = &events_;
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    mode_ = image_.Reserve(PlayfieldMode::kSize);
    // The bank is built on the playable objects, so they must exist first; TearDown releases the
    // two in the opposite order.
    sounds_ = std::make_unique<sound_bank_test::RecordedBank>(image_, *objects_, mode_);
    component_ = mode_ + GameObject::kComponentOffset;
    C::Construct(component_);
    Comp().owner = mode_;
    // Slot constants are byte offsets, so dividing by 4 gives the index. Entries between the
    // destructor and kActivate do nothing.
    std::vector<u32> piece_slots(piece_slot::kActivate / 4 + 1, ImageBuilder::Bind(GuestEntry<&Nothing>));
    piece_slots[0] = ImageBuilder::Bind(GuestEntry<&DestroyPiece>);
    piece_slots[piece_slot::kActivate / 4] = ImageBuilder::Bind(GuestEntry<&QueryPiece>);
    piece_table_ = image_.DispatchTable(piece_slots);
    // Room for 16 pieces. Piece appends without checking, so a test that needs more must move
    // piecesEnd back.
    pieces_ = image_.Reserve(16 * 4, 4);
    Board& b = Board::At(BoardAt());
    b.piecesBegin = pieces_;
    b.piecesEnd = pieces_;
    log_ = std::make_unique<tol::system::ScopedCallLog>();
  }
  void TearDown() override {
    log_.reset();
    sounds_.reset();
    objects_.reset();
    g_events = nullptr;
    GuestTest::TearDown();
  }

  C& Comp() { return *Translate<C>(component_); }
  u32 BoardAt() const { return mode_ + PlayfieldMode::kBoard; }
  BoardField& Field() const { return *BoardField::At(mode_ + PlayfieldMode::kSceneGroup); }
  GameObject& Mode() const { return *Translate<GameObject>(mode_); }
  ModelSlot& Slot(u32 player, u32 index) const { return ModelSlot::At(PlayfieldMode::Slot(mode_, player, index)); }

  // A piece of the kind and owner on the cell, in the board's array.
  u32 Piece(u32 kind, s32 owner, u8 column, u8 row) {
    const u32 piece = image_.Reserve(BoardPiece::kSize);
    BoardPiece& p = BoardPiece::At(piece);
    p.classTable = piece_table_;
    p.kind = kind;
    p.owner = owner;
    p.column = column;
    p.row = row;
    p.board = BoardAt();
    Board& b = Board::At(BoardAt());
    // Stores at the end and then advances it by one 4-byte entry. The piece is then reachable both
    // through the array and through its cell, and a test that clears one must mind the other.
    Store<u32>(b.piecesEnd, piece);
    b.piecesEnd = b.piecesEnd + 4;
    b.cell(column, row) = piece;
    return piece;
  }
  // Player p's cursor on the cell, by the board's names for its bytes.
  void Cursor(u32 player, u8 column, u8 row) {
    Field().markerColumn[player] = column;
    Field().markerRow[player] = row;
  }
  // A state of the kind for the acting player, made by the factory.
  u32 PlayerStateFor(u32 kind, u32 player) {
    // The state is not put on the component's stack, so the caller frees it. Only kinds 19, 20, 21
    // and 27 keep the player at this offset.
    const u32 state = CreateStateObject(kind, component_);
    Translate<PlayerState>(state)->value = player;
    return state;
  }
  std::vector<std::string> Take() { return std::exchange(events_, {}); }
  // The channel of the last voice started, from its handle.
  u32 LastStartedChannel() const {
    const std::vector<playable_test::Call> starts = objects_->CallsTo(framework_slot::kStart);
    // The channel is the eight bits above the lowest four: an identifier ending in 0x035 gives 3.
    // With no start the result is 0xFFFFFFFF, which no channel can equal.
    return starts.empty() ? 0xFFFFFFFFu : (Translate<NamedObject>(starts.back().object)->identifier >> 4) & 0xFF;
  }

  ImageBuilder image_;
  std::vector<std::string> events_;
  std::unique_ptr<playable_test::PlayableObjects> objects_;
  std::unique_ptr<sound_bank_test::RecordedBank> sounds_;
  std::unique_ptr<tol::system::ScopedCallLog> log_;
  u32 mode_ = 0;
  u32 component_ = 0;
  u32 piece_table_ = 0;
  u32 pieces_ = 0;
};

}  // namespace playfield_state_test
