// The board's frame pass and transform pass.

#include <cstddef>

#include "kit/core/guest_call_inline.h"
#include "port/game/core/lists/growable_array.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/objects/object_constants.h"

namespace {

namespace k = board_constants;

// The latch tally: the first counter of a player's block in the board's
// game object.
constexpr u32 kTallyPlayerOne = 2932;
constexpr u32 kTallyPlayerTwo = 3028;
constexpr u32 kCounterLimit = 16;
constexpr u32 kCounterCount = 20;
constexpr u32 kTalliedLatch = 15;

// Calls the slot of every piece whose kind word passes the test, reading
// the array's end afresh after each.
template <typename Test>
void ForEachPiece(u32 board, u32 slot, Test test) {
  // The end is compared with the walking address on each turn, so an empty array, where begin
  // equals end, makes no call.
  tol::runtime::WalkLookups lookups;
  for (u32 at = Board::At(board).piecesBegin; at != Board::At(board).piecesEnd; at += 4) {
    const u32 piece = Load<u32>(at);
    if (test(static_cast<u32>(BoardPiece::At(piece).kind))) {
      tol::abi::GuestVirtualCallInWalk<void>(lookups, piece, slot);
    }
  }
}

bool SecondStepKind(u32 kind) {
  switch (kind) {
    case 5:
    case 4:
    case 6:
    case 13:
    case 14:
    case 15:
    case 2:
    case 16:
    case 18:
    case 7:
    case 17:
    case 19:
      return true;
    default:
      return false;
  }
}

// A latch tallied once each time it becomes fully pressed by a player's
// beam.
void TallyLatch(u32 board, u32 piece) {
  // The claim hands the beam's source back through this guest word. It comes before the checks on
  // the game object and the player, so a press whose tally is then dropped is still used up until
  // the latch is released.
  GuestStackFrame source(4);
  if (LatchSwitchPiece::ClaimTally(piece, source.address()) == 0) {
    return;
  }
  const u32 game_object = Board::At(board).gameObject;
  // Only the low byte names the player: a source of 0x201 gives 1. Values above 1 have no counter
  // block.
  const u32 player = Load<u32>(source.address()) & 0xFF;
  if (game_object == 0 || player > 1) {
    return;
  }
  const u32 counter = game_object + (player == 0 ? kTallyPlayerOne : kTallyPlayerTwo);
  const s32 count = Load<s32>(counter + kCounterCount);
  // The count stops at the limit: with a limit of 2 it goes 0, 1, 2 and then stays, though the
  // latch is still claimed.
  if (count + 1 <= Load<s32>(counter + kCounterLimit)) {
    Store<s32>(counter + kCounterCount, count + 1);
  }
}

struct Offset {
  s8 column;
  s8 row;
};
// The 8 cells one step from the centre; the far ring holds the 16 at two steps, which makes 25
// cells with the centre. The centre is in neither table because it is activated in another mode.
constexpr Offset kRingNear[8] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
constexpr Offset kRingFar[16] = {{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {2, -1},  {2, 0},  {2, 1},
                                 {2, 2},   {-2, 2},  {-1, 2}, {0, 2},  {1, 2},  {-2, -1}, {-2, 0}, {-2, 1}};

// The 5 x 5 area around a completed gate; coordinates wrap as bytes, so
// cells past the grid's edge are refused by the activation.
void ActivateArea(u32 board, u32 column, u32 row) {
  Board::ActivateCell(board, column, row, 1, PoolZero());
  for (const Offset& o : kRingNear) {
    // The signed offset is widened before the mask, so column 0 with offset -1 gives 255.
    Board::ActivateCell(board, (column + o.column) & 0xFF, (row + o.row) & 0xFF, 0, k::ActivationRingNear());
  }
  for (const Offset& o : kRingFar) {
    Board::ActivateCell(board, (column + o.column) & 0xFF, (row + o.row) & 0xFF, 0, k::ActivationRingFar());
  }
}

}  // namespace

// Must run before the update pass: a switch's pre-update clears its press and the beams set it
// again in that pass. Clearing later would wipe out the press that the second step reads.
void Board::PreUpdateSwitchGroup(u32 board) {
  ForEachPiece(board, piece_slot::kPreUpdate, [](u32 kind) {
    return (kind >= PieceKind::kSwitchFirst && kind <= PieceKind::kSwitchLast) ||
           (kind >= PieceKind::kLatchSwitchFirst && kind <= PieceKind::kLatchSwitchLast);
  });
}

void Board::PreUpdateBlockGroup(u32 board) {
  ForEachPiece(board, piece_slot::kPreUpdate,
               [](u32 kind) { return kind == 7 || kind == 9 || kind == 2 || kind == 16 || kind == 18; });
}

// One frame, in passes that depend on their order: pre-updates, updates with kinds 8, 7 and the
// gates held back to the end in that order, area activations, second steps with latch tallies,
// then the board's own models. Within a walk the pieces keep their array order.
void Board::Update(u32 board) {
  PreUpdateSwitchGroup(board);
  PreUpdateBlockGroup(board);
  ForEachPiece(board, piece_slot::kUpdate, [](u32 kind) { return kind != 7 && kind != 8 && kind != 9; });
  ForEachPiece(board, piece_slot::kUpdate, [](u32 kind) { return kind == 8; });
  ForEachPiece(board, piece_slot::kUpdate, [](u32 kind) { return kind == 7; });

  // The cells of the gates that complete this frame, as float pairs.
  GuestStackFrame cells(sizeof(GrowableArray) + 8);
  const u32 list = cells.address();
  const u32 element = list + sizeof(GrowableArray);
  // All zero is an empty array without storage, so on a frame with no completed gate the
  // activation loop ends at once and nothing is freed.
  Store<u32>(list, 0);
  Store<u32>(list + 4, 0);
  Store<u32>(list + 8, 0);
  for (u32 at = Board::At(board).piecesBegin; at != Board::At(board).piecesEnd; at += 4) {
    const u32 piece = Load<u32>(at);
    if (BoardPiece::At(piece).kind != PieceKind::kGate) {
      continue;
    }
    tol::abi::GuestVirtualCallInline<void>(piece, piece_slot::kUpdate);
    // Completed gates are only noted here. Activating at once would let one gate's area reach
    // gates that have not yet been updated in this walk.
    if (GatePiece::Cancel(piece) != 0) {
      Store<f32>(element, static_cast<f32>(BoardPiece::At(piece).column));
      Store<f32>(element + 4, static_cast<f32>(BoardPiece::At(piece).row));
      Vector8::PushBack(list, element);
    }
  }
  for (u32 at = Load<u32>(list); at != Load<u32>(list + 4); at += 8) {
    const u32 column = static_cast<u32>(static_cast<s32>(Load<f32>(at))) & 0xFF;
    const u32 row = static_cast<u32>(static_cast<s32>(Load<f32>(at + 4))) & 0xFF;
    ActivateArea(board, column, row);
  }

  tol::runtime::WalkLookups second_steps;
  for (u32 at = Board::At(board).piecesBegin; at != Board::At(board).piecesEnd; at += 4) {
    const u32 piece = Load<u32>(at);
    const u32 kind = BoardPiece::At(piece).kind;
    if (!SecondStepKind(kind)) {
      continue;
    }
    tol::abi::GuestVirtualCallInWalk<void>(second_steps, piece, piece_slot::kSecondStep);
    // The tally follows the step directly because the step brings fullyPressed up to date, so a
    // latch that a beam presses this frame is counted this frame.
    if (BoardPiece::At(piece).kind == kTalliedLatch) {
      TallyLatch(board, piece);
    }
  }
  ObjectChain::UpdateEnabled(&Board::At(board).models);
  if (const u32 storage = Load<u32>(list); storage != 0) {
    FreeMemory(storage);
  }
}

// Pieces of all kinds take the vector, as their slot's first argument; the model chain follows
// after the last piece.
void Board::ApplyTransforms(u32 board, u32 vector) {
  tol::runtime::WalkLookups lookups;
  for (u32 at = Board::At(board).piecesBegin; at != Board::At(board).piecesEnd; at += 4) {
    tol::abi::GuestVirtualCallInWalk<void>(lookups, Load<u32>(at), piece_slot::kTransform, vector);
  }
  ObjectLists::BroadcastVector(&Board::At(board).models, vector);
}
