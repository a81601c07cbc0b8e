// The board's container operations (the cell lookup, removal, the context
// and the per-piece passes) and the game-over check over the switches.

#include <cstddef>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"

namespace {

constexpr u32 kPieceSlot16 = 16;
constexpr u32 kPieceSlot28 = 28;
constexpr u32 kKindSideOne = 14;  // its side is the game object's +2908
constexpr u32 kKindSideTwo = 13;  // its side is +2909
constexpr u32 kSideOneOffset = 2908;
constexpr u32 kSideTwoOffset = 2909;

// Reads the switch field without looking at the kind, so callers must have checked that the piece
// is a switch.
u8 Latched(u32 piece) { return SwitchPiece::At(piece).fullyPressed; }

// Drops every reference the remaining pieces hold to a piece about to be
// destroyed, so that no later update writes through it.
void ForgetPiece(u32 board, u32 gone) {
  // The caller has already taken the doomed piece out of the list, so this walk meets only the
  // survivors.
  const Board& b = Board::At(board);
  for (u32 at = b.piecesBegin; at != b.piecesEnd; at += 4) {
    const u32 piece = Load<u32>(at);
    if (piece == 0) {
      continue;
    }
    BoardPiece& p = BoardPiece::At(piece);
    switch (p.kind) {
      case PieceKind::kController: {
        ControllerPiece& c = ControllerPiece::At(piece);
        // The search does not stop at a match, since the same piece may sit on several sides or in
        // both arrays.
        for (u32 side = 0; side < 4; ++side) {
          if (c.linkedPieces[side] == gone) {
            c.linkedPieces[side] = 0;
          }
          if (c.words148[side] == gone) {
            c.words148[side] = 0;
          }
        }
        break;
      }
      case PieceKind::kProp:
        if (p.word108 == gone) {
          p.word108 = 0;
        }
        break;
      // These four kinds keep their link in the same field, so one case serves them all.
      case PieceKind::kBeam:
      case 1:
      case 8:
      case 12:
        if (BeamPiece::At(piece).beamWord == gone) {
          BeamPiece::At(piece).beamWord = 0;
        }
        break;
      default:
        break;
    }
  }
}

// Adds one win for a side in steps: the game object's byte at the offset is an id, the state maps
// that id to a slot, and the slot picks the counter. If the game object or the state is null,
// nothing is credited.
void CreditSide(u32 board, u32 side_offset) {
  const u32 game_object = Board::At(board).gameObject;
  const u32 app = GameAppInstance();
  const u32 state = app != 0 ? Load<u32>(app + 0x14) : 0u;
  if (game_object == 0 || state == 0) {
    return;
  }
  const u8 side = Load<u8>(game_object + side_offset);
  const s32 slot = GameStateObject::GetPairValueById(state, side);
  // The unsigned cast lets one test reject both ends: a slot of -1 becomes 0xFFFFFFFF and fails
  // just as 2 does.
  if (static_cast<u32>(slot) < 2) {
    be<u32>& wins = Translate<GameStateObject>(state)->constructorWords[slot];
    wins = wins + 1;
  }
}

}  // namespace

// Coordinates count as bytes, so 0x113 means 19. A cell outside the grid gives 0, the same answer
// as an empty one.
u32 Board::GetPieceAt(u32 board, u32 column, u32 row) {
  column &= 0xFF;
  row &= 0xFF;
  return column < kBoardColumns && row < kBoardRows ? static_cast<u32>(Board::At(board).cell(column, row)) : 0u;
}

// Removes each matching piece from the list, the grid and its neighbours' links before destroying
// it. After a two-cell piece, the rest of the walk looks for the second cell instead of the first.
void Board::RemovePiecesAt(u32 board, u32 column, u32 row) {
  Board& b = Board::At(board);
  u32 c = column & 0xFF;
  u32 r = row & 0xFF;
  for (u32 i = b.piecesBegin; i != b.piecesEnd;) {
    const u32 piece = Load<u32>(i);
    BoardPiece& p = BoardPiece::At(piece);
    if (p.column != c || p.row != r) {
      i += 4;
      continue;
    }
    // The board's list owns the kind model: it goes with the piece.
    if (const u32 model = ObjectChain::Remove(b.models.address(), p.model); model != 0) {
      GuestVirtualCall<void>(model, 0, 1u);
    }
    // Cleared so that the piece's destroy call below does not find the address of a model already
    // destroyed.
    p.model = 0;
    const u32 end = b.piecesEnd;
    // Closes the gap and keeps the order. The next piece now sits at i, which is why i does not
    // advance after a removal.
    for (u32 at = i; at + 4 < end; at += 4) {
      Store<u32>(at, Load<u32>(at + 4));
    }
    b.piecesEnd = end - 4;
    if (c < kBoardColumns && r < kBoardRows) {
      b.cell(c, r) = 0;
    }
    if (p.twoCell != 0) {
      c = p.secondColumn;
      r = p.secondRow;
      if (c < kBoardColumns && r < kBoardRows) {
        b.cell(c, r) = 0;
      }
    }
    // Links are dropped after the piece has left the list and before its memory goes. The two-cell
    // fields above also have to be read before the destroy call.
    ForgetPiece(board, piece);
    GuestVirtualCall<u32>(piece, piece_slot::kDestroy, 1u);
  }
}

void Board::SetContext(u32 board, u32 definitions, u32 field) {
  Board& b = Board::At(board);
  if (definitions != 0) {
    b.definitions = definitions;
  }
  // Unlike the definitions, the field is replaced even by 0, and CheckGameOver then answers 0.
  b.field = field;
  b.word1640 = 0;
}

void Board::SetBeamDrawEnable(u32 board, u32 value) {
  const Board& b = Board::At(board);
  for (u32 at = b.piecesBegin; at != b.piecesEnd; at += 4) {
    const u32 piece = Load<u32>(at);
    const u32 kind = BoardPiece::At(piece).kind;
    if (kind == 0 || kind == 1 || kind == 12) {
      // Only the low byte is kept, so 0x100 would switch drawing off.
      BeamPiece::At(piece).drawEnabled = static_cast<u8>(value);
    }
  }
}

void Board::ForEachPieceCallSlot16(u32 board) {
  for (u32 at = Board::At(board).piecesBegin; at != Board::At(board).piecesEnd; at += 4) {
    if (const u32 piece = Load<u32>(at); piece != 0) {
      GuestVirtualCall<void>(piece, kPieceSlot16);
    }
  }
}

void Board::ForEachPieceCallSlot28(u32 board) {
  for (u32 at = Board::At(board).piecesBegin; at != Board::At(board).piecesEnd; at += 4) {
    // There is no test for an empty entry as in the slot-16 pass, so each entry must be a real
    // piece.
    GuestVirtualCall<void>(Load<u32>(at), kPieceSlot28);
  }
}

// Answers 1 when the game is over. Variant 0 wants every switch in the kind range pressed and
// ignores the award. Other variants compare two groups of switches, and with an award requested
// they always answer 1, crediting whichever side is complete or ahead.
u32 Board::CheckGameOver(u32 board, u32 award) {
  const Board& b = Board::At(board);
  if (b.field == 0) {
    return 0;
  }
  const bool award_wins = (award & 0xFF) != 0;
  if (Translate<BoardField>(b.field)->variant == 0) {
    bool seen = false;
    for (u32 at = b.piecesBegin; at != b.piecesEnd; at += 4) {
      const u32 piece = Load<u32>(at);
      const u32 kind = BoardPiece::At(piece).kind;
      if (kind >= PieceKind::kSwitchFirst && kind <= PieceKind::kSwitchLast) {
        if (Latched(piece) == 0) {
          return 0;
        }
        seen = true;
      }
    }
    return seen ? 1u : 0u;
  }
  u32 count14 = 0;
  u32 latched14 = 0;
  u32 count13 = 0;
  u32 latched13 = 0;
  for (u32 at = b.piecesBegin; at != b.piecesEnd; at += 4) {
    const u32 piece = Load<u32>(at);
    const u32 kind = BoardPiece::At(piece).kind;
    if (kind == kKindSideOne) {
      ++count14;
      latched14 += Latched(piece) != 0 ? 1 : 0;
    } else if (kind == kKindSideTwo) {
      ++count13;
      latched13 += Latched(piece) != 0 ? 1 : 0;
    }
  }
  // The count test keeps an absent group from passing as complete through 0 == 0.
  const bool all14 = count14 > 0 && latched14 == count14;
  const bool all13 = count13 > 0 && latched13 == count13;
  if (!award_wins) {
    return all14 || all13 ? 1u : 0u;
  }
  if (all14 || all13) {
    if (all14) {
      CreditSide(board, kSideOneOffset);
    }
    if (all13) {
      CreditSide(board, kSideTwoOffset);
    }
    return 1;
  }
  if (latched13 == 0 && latched14 == 0) {
    return 1;
  }
  // A tie credits both sides: 2 against 2 adds a win to each, 3 against 2 only to the larger.
  if (latched13 >= latched14) {
    if (latched13 == latched14) {
      CreditSide(board, kSideOneOffset);
    }
    CreditSide(board, kSideTwoOffset);
  } else {
    CreditSide(board, kSideOneOffset);
  }
  return 1;
}

// Overwrites the list pointers without freeing what they point to, so a board that holds pieces
// needs Clear first.
void Board::Init(u32 board) {
  Board& b = Board::At(board);
  b.models.models = 0;
  b.models.replacement = 0;
  b.models.instances = 0;
  b.piecesBegin = 0;
  b.piecesEnd = 0;
  b.piecesCapacity = 0;
  b.definitions = 0;
  b.field = 0;
  b.gameObject = 0;
  b.word1640 = 0;
  for (be<u32>& cell : b.cells) {
    cell = 0;
  }
}

void Board::Clear(u32 board) {
  Board& b = Board::At(board);
  for (u32 at = b.piecesBegin; at != b.piecesEnd; at += 4) {
    if (const u32 piece = Load<u32>(at); piece != 0) {
      GuestVirtualCall<u32>(piece, piece_slot::kDestroy, 1u);
    }
  }
  // Moving the end back empties the list but keeps its storage for new pieces. No links are
  // dropped one by one, since no listed piece outlives the pass.
  b.piecesEnd = static_cast<u32>(b.piecesBegin);
  ObjectLists::DestroyAll(&b.models);
  for (be<u32>& cell : b.cells) {
    cell = 0;
  }
}
