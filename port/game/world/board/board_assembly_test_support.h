/*
 * Prepares a board on which pieces can be created and placed at once, and gives tests short ways
 * to read the outcome. SetUp extends that of BoardTest and hands the board its definitions and
 * field; the readers then look at guest memory or the recorded calls each time, so they show the
 * present state.
 */
#pragma once

// The board tests' fixture for placed pieces: a definition list with a
// model for every kind and decoration, and a board field with a known
// origin and cell size.

#include <cstddef>
#include <vector>

#include "port/game/core/lists/growable_array.h"
#include "port/game/render/instance/render_instance.h"

#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/board_test_support.h"
#include "testing/definition_list_builder.h"

namespace board_test {

using orv::testing::DefinitionListBuilder;

// Same identifiers in the same order as the factory's own lists; a test predicts the model by
// index, so the order matters too.
inline constexpr u32 kPropModels[7] = {0x046672B2, 0xA4CCD0B1, 0x4E288790, 0x16EDB4C8,
                                       0x7F6663FD, 0xDBEB6B74, 0x12F50C1B};
inline constexpr u32 kDecorationModels[2] = {0x3BAD1C4E, 0x3EEFA5BA};

class BoardAssemblyTest : public BoardTest {
 protected:
  void SetUp() override {
    // Must come first: the steps below allocate guest memory and write to the board.
    BoardTest::SetUp();
    board_constants::CellCentreOffset() = 0.5f;
    DefinitionListBuilder builder(AllocateMemory);
    for (u32 kind = 0; kind < board_constants::kPieceDefinitionCount; ++kind) {
      builder.Add({board_constants::PieceDefinitionHashes()[kind], {}, {}});
    }
    for (u32 id : kPropModels) {
      builder.Add({id, {}, {}});
    }
    for (u32 id : kDecorationModels) {
      builder.Add({id, {}, {}});
    }
    definitions_ = builder.Build();
    field_ = AllocateMemory(sizeof(BoardField));
    // Clears the whole field, so what is not set below, such as the origin's z and w, reads as
    // zero.
    for (u32 b = 0; b < sizeof(BoardField); b += 4) {
      Store<u32>(field_ + b, 0);
    }
    BoardField& f = *Translate<BoardField>(field_);
    f.origin.x = 10.0f;
    f.origin.y = 20.0f;
    f.cellWidth = 2.0f;
    f.cellHeight = 3.0f;
    Board& b = Board::At(board_);
    b.definitions = definitions_;
    b.field = field_;
    b.gameObject = 0;
    owner_ = AllocateMemory(4096);
    for (u32 i = 0; i < 4096; i += 4) {
      Store<u32>(owner_ + i, 0);
    }
  }

  // Appends a piece (or 0) to the board's array as placement does.
  void PushPiece(u32 piece) {
    GuestStackFrame element(4);
    Store<u32>(element.address(), piece);
    WordVector::PushBack(board_ + offsetof(Board, piecesBegin), element.address());
  }
  // Copies the addresses in array order; equal begin and end give an empty list.
  std::vector<u32> Pieces() const {
    std::vector<u32> pieces;
    for (u32 at = Board::At(board_).piecesBegin; at != Board::At(board_).piecesEnd; at += 4) {
      pieces.push_back(Load<u32>(at));
    }
    return pieces;
  }
  // Answers 0 for a free cell.
  u32 CellAt(u32 column, u32 row) const { return Load<u32>(board_ + Board::CellOffset(column, row)); }
  std::vector<std::string> Plays() const {
    std::vector<std::string> plays;
    for (const std::string& call : Calls()) {
      if (call.starts_with("InstanceGroup::Play")) {
        plays.push_back(call);
      }
    }
    return plays;
  }
  // The definition identifier the model was made from.
  static u32 MadeFrom(u32 model) {
    // Follows the model's first instance to the list address at offset 36 and reads the identifier
    // from its named record. The model must have an instance, as there is no test for 0.
    const u32 instance = ModelObject::At(model).firstInstance;
    return Load<u32>(NodeList::NamedRecord(Load<u32>(instance + 36)) + NodeList::kRecordNameOffset);
  }

  // Guest addresses, filled in by SetUp.
  u32 definitions_ = 0;
  u32 field_ = 0;
  u32 owner_ = 0;
};

}  // namespace board_test
