// The board's factory, placement and draws: pieces come into being here,
// each with the model of its kind, and are entered in the piece array and
// the grid.

#include <cmath>
#include <cstddef>

#include "platform/crt/crt_string.h"
#include "port/game/core/lists/growable_array.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/random/random.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/piece_animator.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"

namespace {

namespace anim = board_animation;
namespace k = board_constants;

constexpr u32 kNameBufferSize = 64;

// The factory indexes this list with a draw modulo 7 and the next one with a draw modulo 2, so a
// change of length needs the matching modulus in CreatePiece changed too. The order decides which
// model a given random number yields.
constexpr u32 kPropModels[7] = {0x046672B2, 0xA4CCD0B1, 0x4E288790, 0x16EDB4C8, 0x7F6663FD, 0xDBEB6B74, 0x12F50C1B};
constexpr u32 kDecorationModels[2] = {0x3BAD1C4E, 0x3EEFA5BA};

// The name pattern each factory kind formats its model name with.
constexpr u8 kPatternOfKind[PieceKind::kFactoryKindCount] = {
    0,  // 0 beam
    0,  // 1 beam, variant 1
    1,  // 2 turning
    3,  // 3 prop
    5,  // 4 switch
    5,  // 5
    5,  // 6
    2,  // 7 controller
    0,  // 8 large beam
    6,  // 9 gate
    7,  // 10 timed turning
    4,  // 11 decoration
    0,  // 12 beam, variant 3
    5,  // 13 latch switch
    5,  // 14
    5,  // 15
    1,  // 16 turning
    2,  // 17 controller
    1,  // 18 turning
    2,  // 19 controller
};

// The groups here must match those of ConstructByKind, because one sizes the block that the other
// fills. The default stands for kinds 13 to 15 only because CreatePiece refuses kinds of 20 and
// above first.
u32 PieceSize(u32 kind) {
  switch (kind) {
    case 0:
    case 1:
    case 8:
    case 12:
      return BeamPiece::kSize;
    case 2:
    case 16:
    case 18:
      return TurningPiece::kSize;
    case 3:
      return PropPiece::kSize;
    case 4:
    case 5:
    case 6:
      return SwitchPiece::kSize;
    case 7:
    case 17:
    case 19:
      return ControllerPiece::kSize;
    case 9:
      return GatePiece::kSize;
    case 10:
      return TimedTurningPiece::kSize;
    case 11:
      return DecorationPiece::kSize;
    default:
      return LatchSwitchPiece::kSize;  // 13, 14, 15
  }
}

// Constructs in place in the raw block from CreatePiece. The four beam kinds share one class: kind
// 1 takes variant 1, kind 12 variant 3, and kinds 0 and 8 variant 0, with kind 8 set apart only by
// the last argument to CreateSegments.
void ConstructByKind(u32 piece, u32 board, u32 kind) {
  const u32 definitions = Board::At(board).definitions;
  switch (kind) {
    case 0:
    case 1:
    case 8:
    case 12: {
      const u32 variant = kind == 1 ? 1u : kind == 12 ? 3u : 0u;
      BeamPiece::Construct(piece, board, definitions, variant);
      BeamPiece::At(piece).field = Board::At(board).field;
      BeamPiece::CreateSegments(piece, definitions, kind == 8 ? 1u : 0u);
      break;
    }
    case 2:
    case 16:
    case 18:
      TurningPiece::Construct(piece, board, definitions);
      break;
    case 3:
      PropPiece::Construct(piece, board);
      break;
    case 4:
    case 5:
    case 6:
      SwitchPiece::Construct(piece, board, definitions, kind);
      break;
    case 7:
    case 17:
    case 19:
      ControllerPiece::Construct(piece, board, definitions);
      break;
    case 9:
      GatePiece::Construct(piece, board);
      break;
    case 10:
      TimedTurningPiece::Construct(piece, board, definitions);
      break;
    case 11:
      DecorationPiece::Construct(piece, board);
      break;
    default:
      LatchSwitchPiece::Construct(piece, board, definitions, kind);
      break;
  }
}

// The model at the head of the board's own list.
void LinkToBoard(u32 board, u32 model) {
  Board& b = Board::At(board);
  // The old head must be saved as the successor before it is overwritten; the other way round the
  // model would point to itself and the rest of the list would be lost.
  ModelObject::At(model).next = b.models.models;
  b.models.models = model;
}

// The prop's animation start from a full draw: scaled, then one fused
// multiply-add.
f32 PropStartValue() {
  // fmaf rounds once, so a separate multiply and add could differ in the last bit. With scale
  // 1/4294967296, factor 2 and base 0.25, a draw of 2147483648 becomes 0.5 and then 1.25.
  const f32 draw = static_cast<f32>(RandomNext()) * static_cast<f32>(k::PropStartScale());
  return std::fmaf(draw, k::PropStartFactor(), k::PropStartBase());
}

// A model whose component is 0 has no animator and is left as it is, without an error.
void Play(u32 model, u32 animation, s32 repeat, f32 first) {
  if (const u32 animator = ModelObject::At(model).component; animator != 0) {
    piece_animator::Play(animator, animation, repeat, first, PoolZero(), PoolZero());
  }
}

void AppendPiece(u32 board, u32 piece) {
  // PushBack takes the address of the element, so the piece's own address is first written to a
  // word on the guest stack.
  GuestStackFrame element(4);
  Store<u32>(element.address(), piece);
  WordVector::PushBack(board + offsetof(Board, piecesBegin), element.address());
}

// Tests only the low byte, the same part that Place stores and indexes with: 255 is refused, while
// 256 counts as 0.
bool InGrid(u32 column, u32 row) { return (column & 0xFF) < kBoardColumns && (row & 0xFF) < kBoardRows; }

// Answers the new piece, or 0 when there is no definition list, a cell lies outside the grid or
// CreatePiece makes nothing. In all these cases the array and the grid stay as they were.
u32 Place(u32 board, u32 kind, u32 column, u32 row, bool two_cell, u32 second_column, u32 second_row, u32 game_object) {
  Board& b = Board::At(board);
  if (b.definitions == 0) {
    return 0;
  }
  // Level files choose the cells: a byte past the grid would index past it
  // into the owner.
  if (!InGrid(column, row) || (two_cell && !InGrid(second_column, second_row))) {
    TOL_LOG_WARN(GetCoreLogCategory(), "board piece of kind {} refused at cell ({}, {}) / ({}, {})", kind,
                 column & 0xFF, row & 0xFF, second_column & 0xFF, second_row & 0xFF);
    return 0;
  }
  // Set before creation, so the board already has it while the piece is constructed; it stays set
  // even if CreatePiece answers 0.
  b.gameObject = game_object;
  const u32 piece = Board::CreatePiece(board, kind, column, row);
  if (piece == 0) {
    return 0;
  }
  BoardPiece& p = BoardPiece::At(piece);
  p.row = static_cast<u8>(row);
  p.column = static_cast<u8>(column);
  if (two_cell) {
    p.secondColumn = static_cast<u8>(second_column);
    p.secondRow = static_cast<u8>(second_row);
    p.twoCell = 1;
  }
  const BoardField& field = *Translate<BoardField>(b.field);
  // With origin 10, cell width 2 and centre offset 0.5, column 3 gives 10 + 3.5 * 2 = 17. A
  // two-cell piece also stands at the centre of its first cell, not between the two.
  const f32 centre = k::CellCentreOffset();
  const f32 x = (static_cast<f32>(column & 0xFF) + centre) * static_cast<f32>(field.cellWidth);
  const f32 y = (static_cast<f32>(row & 0xFF) + centre) * static_cast<f32>(field.cellHeight);
  p.position.x = static_cast<f32>(field.origin.x) + x;
  p.position.y = static_cast<f32>(field.origin.y) + y;
  p.position.z = static_cast<f32>(field.origin.z) + PoolZero();
  p.position.w = static_cast<f32>(field.origin.w) + 0.0f;
  // Appended whether or not its cell is free, so a piece that gets no cell is still drawn.
  AppendPiece(board, piece);
  // The first piece in a cell keeps it; a later one never replaces it.
  if (be<u32>& cell = b.cell(column & 0xFF, row & 0xFF); cell == 0) {
    cell = piece;
  }
  if (two_cell) {
    // Tested apart from the first cell, so a two-cell piece may hold both cells, one or neither.
    if (be<u32>& cell = b.cell(second_column & 0xFF, second_row & 0xFF); cell == 0) {
      cell = piece;
    }
  }
  return piece;
}

// The end is read again at each step but the start only once, so a piece's draw must not make the
// array move its storage. Entries are guest addresses, 4 bytes apart.
void DrawPieces(u32 board, u32 slot) {
  const Board& b = Board::At(board);
  for (u32 at = b.piecesBegin; at != Board::At(board).piecesEnd; at += 4) {
    GuestVirtualCall<void>(Load<u32>(at), slot);
  }
}

}  // namespace

u32 Board::PlacePiece(u32 board, u32 kind, u32 column, u32 row, u32 game_object) {
  return Place(board, kind, column, row, false, 0, 0, game_object);
}

// The two cells need not be neighbours; each is only checked against the grid.
u32 Board::PlaceTwoCellPiece(u32 board, u32 kind, u32 column, u32 row, u32 second_column, u32 second_row,
                             u32 game_object) {
  return Place(board, kind, column, row, true, second_column, second_row, game_object);
}

// Makes the piece and its model but sets no position and enters the piece in neither the array nor
// the grid; Place does that. A missing model is no failure: the piece is answered without one.
u32 Board::CreatePiece(u32 board, u32 kind, u32 column, u32 row) {
  // Guards the lookups by kind below, whose tables have one entry per factory kind, and comes
  // before anything is allocated.
  if (kind >= PieceKind::kFactoryKindCount) {
    return 0;
  }
  GuestStackFrame name(kNameBufferSize);
  const s32 cell[2] = {static_cast<s32>(column), static_cast<s32>(row)};
  // A gate, kind 9, uses pattern 6, so column 7 and row 12 give "gate_07_12".
  crt::sprintf(name.address(), kNameBufferSize, k::PieceNamePattern(kPatternOfKind[kind]), cell, 2);
  const u32 piece = AllocateMemory(PieceSize(kind));
  if (piece == 0) {
    return 0;
  }
  ConstructByKind(piece, board, kind);
  const u32 definitions = Board::At(board).definitions;
  u32 model = 0;
  if (kind == 3 || kind == 11) {
    // The low 16 bits choose the model: a pick of 258 gives 258 % 7 = 6, the last prop. As 65536
    // leaves 2 over when divided by 7, the first two props come up very slightly more often.
    const u32 pick = RandomNext() & 0xFFFF;
    const u32 identifier = kind == 3 ? kPropModels[pick % 7] : kDecorationModels[pick % 2];
    model = InstantiateByName(definitions, identifier, k::DecorationModelName());
    if (model == 0) {
      // Leaves before the start value is drawn, so a prop without a model uses one random number
      // instead of two.
      return piece;
    }
    LinkToBoard(board, model);
    // The prop draws its start value whether or not the model has an animator.
    const f32 start = kind == 3 ? PropStartValue() : PoolZero();
    Play(model, anim::kDefault, anim::kForever, start);
  } else {
    model = InstantiateByName(definitions, k::PieceDefinitionHashes()[kind], name.address());
    if (model != 0) {
      LinkToBoard(board, model);
      // A gate plays with repeat count 0 and the latch switches loop from PoolOne(); the other
      // kinds in this branch start no animation here.
      if (kind == PieceKind::kGate) {
        Play(model, anim::kDefault, 0, PoolZero());
      } else if (kind >= PieceKind::kLatchSwitchFirst && kind <= PieceKind::kLatchSwitchLast) {
        Play(model, anim::kClosedLoop, anim::kForever, PoolOne());
      }
    }
  }
  if (model != 0) {
    // Goes through the piece's class table, so it must follow construction.
    GuestVirtualCall<void>(piece, piece_slot::kSetModel, model);
  }
  return piece;
}

// Pieces go first in array order, then the models linked to the board.
void Board::Draw(u32 board) {
  DrawPieces(board, piece_slot::kDraw);
  ObjectLists::DrawAll(&Board::At(board).models);
}

void Board::DrawSimple(u32 board) {
  DrawPieces(board, piece_slot::kDrawSimple);
  ObjectLists::DrawAllSimple(&Board::At(board).models);
}
