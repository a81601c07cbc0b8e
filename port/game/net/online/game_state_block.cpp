#include "port/game/net/online/game_state_block.h"

namespace {
// Room for the block's fields; its layout comes with the online services.
GuestGlobal<std::array<be<u32>, 16>> g_block("GameStateBlock");
}  // namespace

u32 GameStateBlockAddress() { return g_block.address(); }

// The block's fields and their start values come with the online services;
// until then there is nothing in it to reset.
void GameStateBlock::Reset(u32) {}

namespace {
GuestGlobal<be<u32>> g_online_auto_request_pointer("OnlineAutoRequestPointer");
}  // namespace

u32 OnlineAutoRequestWord() { return OnlineAutoRequestPointer(); }
be<u32>& OnlineAutoRequestPointer() { return g_online_auto_request_pointer.get(); }
