#include "port/game/world/scene_mode/scene_game_mode.h"

#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/script/state/game_state_child.h"

namespace {

constexpr char kName[] = "SceneGameMode";
const GuestClassTable<child_slot::kCount> g_class_table(
    "SceneGameMode class table",
    game_state_child::Entries<kName, SceneGameMode::kIdentifier>(std::array<GuestClassEntry, 1>{
        GUEST_CLASS_ENTRY(SceneGameMode::DeletingDestructor)}));

}  // namespace

u32 SceneGameMode::ClassTable() { return g_class_table.address(); }

u32 SceneGameMode::Construct(u32 memory) {
  tol::memory::Fill(memory, 0, kSize);
  Store<u32>(memory, ClassTable());
  return memory;
}
GUEST_FUNCTION(0x8247C658, SceneGameMode::Construct);

u32 SceneGameMode::DeletingDestructor(u32 mode, u32 flags) { return FinishDeletingDestructor(mode, flags); }
