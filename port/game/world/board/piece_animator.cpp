/*
 * Finds a piece's animator through its model and forwards calls to the animator's class-table
 * slots. The lookups answer 0 or false when a link on the way is null, while the forwarding calls
 * do no such test, so a caller checks the result of Of before it plays or queries.
 */
#include "port/game/world/board/piece_animator.h"

#include "port/game/core/frame_state/game_app.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/board/board_piece.h"

namespace piece_animator {
namespace {

// The game-state object's no-wait byte.
constexpr u32 kNoWaitOffset = 1002;

u32 GameStateObjectAddress() {
  const u32 app = GameAppInstance();
  return app != 0 ? u32{Translate<GameApp>(app)->gameState} : 0u;
}

}  // namespace

u32 Of(u32 piece) {
  const u32 model = BoardPiece::At(piece).model;
  return model != 0 ? ModelObject::At(model).animator() : 0u;
}

u32 Play(u32 animator, u32 animation, s32 repeat, f32 first, f32 second, f32 third) {
  // The slot takes the repeat count between the second and third floats, unlike this function's
  // own parameter order.
  return GuestVirtualCall<u32>(animator, animator_slot::kPlay, animation, first, second, static_cast<u32>(repeat),
                               third);
}

// The answer is the low byte of the returned word, so the upper bits are masked off before the
// test.
bool Busy(u32 animator) { return (GuestVirtualCall<u32>(animator, animator_slot::kIsBusy) & 0xFF) != 0; }
f32 Time(u32 animator) { return GuestVirtualCall<f32>(animator, animator_slot::kGetTime); }
f32 Length(u32 animator) { return GuestVirtualCall<f32>(animator, animator_slot::kGetLength); }

u32 PlayerObject() {
  const u32 state = GameStateObjectAddress();
  return state != 0 ? Load<u32>(state + GameStateObject::kController) : 0u;
}

bool HoldInPlaceAllowed() {
  const u32 state = GameStateObjectAddress();
  return state != 0 && Load<u8>(state + kNoWaitOffset) != 0;
}

}  // namespace piece_animator
