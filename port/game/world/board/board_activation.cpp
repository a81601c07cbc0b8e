// The board's cell activation: what a completed gate does to the cells
// around it.

#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"

namespace {

namespace k = board_constants;

// The tallies of the board's game object: a block per player, a 32-byte
// counter per tallied kind.
constexpr u32 kTallyPlayerOne = 2932;
constexpr u32 kTallyPlayerTwo = 3028;
// Offsets add up as player block, counter, then field. The count of player two's turning pieces is
// at 3028 + 64 + 20 = 3112.
constexpr u32 kControllerCounter = 32;
constexpr u32 kTurningCounter = 64;
constexpr u32 kCounterLimit = 16;
constexpr u32 kCounterCount = 20;
// The game object's tuning floats and its camera with three of its own.
constexpr u32 kTuningC = 3156;
constexpr u32 kTuningA = 3160;
constexpr u32 kTuningB = 3164;
constexpr u32 kCamera = 1004;
constexpr u32 kCameraC = 336;
constexpr u32 kCameraA = 340;
constexpr u32 kCameraB = 344;

// The player is the low byte of owner, so an owner of -1 becomes 255 and is not counted. Any kind
// other than the controller lands in the turning counter, so callers must pass just those two
// kinds.
void Tally(u32 game_object, u32 piece, u32 kind) {
  const u32 player = static_cast<u32>(BoardPiece::At(piece).owner) & 0xFF;
  if (game_object == 0 || player > 1) {
    return;
  }
  const u32 counter = game_object + (player == 0 ? kTallyPlayerOne : kTallyPlayerTwo) +
                      (kind == PieceKind::kController ? kControllerCounter : kTurningCounter);
  const s32 count = Load<s32>(counter + kCounterCount);
  // The count stops at its limit: with both at 4, 5 <= 4 fails and nothing is stored.
  if (count + 1 <= Load<s32>(counter + kCounterLimit)) {
    Store<s32>(counter + kCounterCount, count + 1);
  }
}

}  // namespace

// Column and row are cut to a byte before the range check, so 256 acts as 0. Mode 0 asks a gate to
// open and takes off controllers and turning pieces; other modes activate a gate and take off any
// other piece.
void Board::ActivateCell(u32 board, u32 column, u32 row, u32 mode, f32 amount) {
  column &= 0xFF;
  row &= 0xFF;
  if (column >= kBoardColumns || row >= kBoardRows) {
    return;
  }
  const u32 piece = Board::At(board).cell(column, row);
  if (piece == 0) {
    return;
  }
  const u32 kind = BoardPiece::At(piece).kind;
  const u32 game_object = Board::At(board).gameObject;
  if ((mode & 0xFF) == 0) {
    if (kind == PieceKind::kGate) {
      GatePiece::RequestOpen(piece, amount);
      return;
    }
    if (kind != PieceKind::kController && kind != PieceKind::kTurning) {
      return;
    }
    // Must come before the removal below, because it reads the owner from the piece.
    Tally(game_object, piece, kind);
  } else if (kind == PieceKind::kGate) {
    GuestVirtualCall<u32>(piece, piece_slot::kActivate);
    if (game_object != 0) {
      Store<f32>(game_object + kTuningA, k::ActivationTuningA());
      Store<f32>(game_object + kTuningB, k::ActivationTuningB());
      Store<f32>(game_object + kTuningC, k::ActivationTuningC());
      // Without a camera the game object still receives its three values.
      if (const u32 camera = Load<u32>(game_object + kCamera); camera != 0) {
        Store<f32>(camera + kCameraC, k::ActivationTuningC());
        Store<f32>(camera + kCameraA, k::ActivationTuningA());
        Store<f32>(camera + kCameraB, k::ActivationTuningB());
      }
    }
    return;
  }
  Board::RemovePiecesAt(board, column, row);
}
