#include "port/game/render/components/playfield_mode.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/script/state/game_state_child.h"

namespace {

constexpr char kName[] = "PlayfieldMode";
const GuestClassTable<child_slot::kCount> g_class_table(
    "PlayfieldMode class table",
    game_state_child::Entries<kName, PlayfieldMode::kIdentifier>(std::array<GuestClassEntry, 1>{
        GUEST_CLASS_ENTRY(PlayfieldMode::DeletingDestructor)}));

}  // namespace

u32 PlayfieldMode::ClassTable() { return g_class_table.address(); }

u32 PlayfieldMode::Construct(u32 memory) {
  tol::memory::Fill(memory, 0, kSize);
  Store<u32>(memory, ClassTable());
  return memory;
}
GUEST_FUNCTION(0x82481300, PlayfieldMode::Construct);

u32 PlayfieldMode::DeletingDestructor(u32 mode, u32 flags) { return FinishDeletingDestructor(mode, flags); }

namespace {

void AddCharge(u32 mode, u32 player, u32 index) {
  if (player <= 1) {
    ModelSlot::AddCharge(PlayfieldMode::Slot(mode, player, index));
  }
}

}  // namespace

void PlayfieldMode::AddCharge1(u32 mode, u32 player) { AddCharge(mode, player, 1); }
void PlayfieldMode::AddCharge2(u32 mode, u32 player) { AddCharge(mode, player, 2); }

void PlayfieldMode::UseCharge0(u32 /*mode*/, u32 player) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("PlayfieldMode::UseCharge0 {}", player));
  }
}

void PlayfieldMode::StopSounds(u32 mode) { ObjectSounds::StopAll(mode); }
