#include "port/game/world/scene_types/animated_model.h"

#include <optional>

#include "port/game/world/game_objects/model_object.h"

namespace {

constexpr u32 kRestAnimationId = 0x9268B9EF;
constexpr u32 kNoAnimation = 0xFFFFFFFF;
constexpr u32 kShownUpdateSlot = 12;  // the model's fourth operation

struct MissingItem {
  u32 hash;
  u32 remaining;
};
std::optional<MissingItem> g_missing_item;

bool ItemMissing(u32 name_hash) {
  if (!g_missing_item || g_missing_item->hash != name_hash) {
    return false;
  }
  if (g_missing_item->remaining == 0) {
    return true;
  }
  --g_missing_item->remaining;
  return false;
}

}  // namespace

namespace animated_model_testing {
void MissingItemAfter(u32 name_hash, u32 attaches) { g_missing_item = MissingItem{name_hash, attaches}; }
void Clear() { g_missing_item.reset(); }
}  // namespace animated_model_testing

// guest 0x82447900
u32 AnimatedModel::AttachModel(u32 record, u32 node_list, u32 name_hash, u32 /*parent*/) {
  AnimatedModel& r = At(record);
  const u32 model = node_list != 0 && !ItemMissing(name_hash) ? ModelObject::CreateFromNodeList(node_list, name_hash, 0)
                                                              : 0u;
  if (model == 0) {
    r.state = animated_model_state::kDetached;
    return 0;
  }
  r.model = model;
  r.state = animated_model_state::kIdle;
  r.animationId = kNoAnimation;
  return 1;
}
GUEST_FUNCTION(0x82447900, AnimatedModel::AttachModel);

// guest 0x82447810
u32 AnimatedModel::UpdateAnimationState(u32 record) {
  AnimatedModel& r = At(record);
  // Holders update attached records only; one without a model has nothing to update.
  if (r.model == 0u) {
    return 1;
  }
  if ((ModelObject::At(r.model).flags & model_flag::kShown) != 0) {
    GuestVirtualCall<void>(r.model, kShownUpdateSlot);
  }
  if (r.state == animated_model_state::kPlayingOnce) {
    // Without a player nothing runs: the rest animation is set again, and
    // with no part blocks held the record is idle at once.
    r.animationId = kRestAnimationId;
    r.state = animated_model_state::kIdle;
    r.animationId = kNoAnimation;
    return 1;
  }
  if (r.state == animated_model_state::kStopping) {
    r.state = animated_model_state::kIdle;
    return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x82447810, AnimatedModel::UpdateAnimationState);
