#include "port/game/world/scene_types/animated_model.h"

#include <cstring>

#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/text/guest_text.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace s = animated_model_state;

// The registered entry's node list.
constexpr u32 kEntryNodeList = 8;

const GuestText kGroupNameText(kAnimatedModelGroupName);
const GuestText kObjectNameText(kAnimatedModelObjectName);

u32 PlayerOf(u32 model) { return model != 0 ? u32{ModelObject::At(model).component} : 0u; }

u32 Play(u32 player, u32 clip, f32 rate, f32 blend, s32 loops, f32 start) {
  return GuestVirtualCall<u32>(player, instance_group_slot::kPlay, clip, rate, blend, static_cast<u32>(loops), start);
}

void DeleteModel(u32 model) { GuestVirtualCall<u32>(model, model_slot::kDestroy, 1u); }

}  // namespace

u32 AnimatedModelGroupNameText() { return kGroupNameText.address(); }
u32 AnimatedModelObjectNameText() { return kObjectNameText.address(); }

void AnimatedModel::Construct(u32 record) {
  AnimatedModel& r = At(record);
  r.reserved0 = 0;
  r.reserved1 = 0;
  r.state = s::kDetached;
  r.ownTransform = 1;
  r.animationId = kNoAnimation;
  r.model = 0;
}

u32 AnimatedModel::Create(u32 node_list, u32 model_id) {
  const u32 record = AllocateMemory(sizeof(AnimatedModel));
  if (record == 0) {
    return 0;
  }
  Construct(record);
  if (AttachModel(record, node_list, model_id, 0) == 0) {
    ReleaseOwnedBuffer(record);
    return 0;
  }
  return record;
}

u32 AnimatedModel::CreateById(u32 group_id, u32 model_id) {
  if (group_id == kNoAnimation || model_id == kNoAnimation) {
    return 0;
  }
  // The look-up only reads the map: a group nobody registered adds no entry.
  const u32 entry = GlobalIdMap::Find(group_id);
  const u32 list = entry != 0 ? Load<u32>(entry + kEntryNodeList) : 0u;
  return list != 0 ? Create(list, model_id) : 0u;
}

u32 AnimatedModel::CreateByName(u32 name) {
  const u32 model_id = HashNameLookup2(name, static_cast<u32>(std::strlen(Translate<char>(name))), kNameSeed);
  const u32 group_id = HashNameLookup2(AnimatedModelGroupNameText(), sizeof(kAnimatedModelGroupName) - 1, kNameSeed);
  return CreateById(group_id, model_id);
}

void AnimatedModel::Destroy(u32 record) {
  if (record != 0) {
    ReleaseOwnedBuffer(record);
  }
}

void AnimatedModel::ReleaseModel(u32 record) {
  AnimatedModel& r = At(record);
  if (r.model != 0u) {
    DeleteModel(r.model);
    r.model = 0;
  }
}

// guest 0x82447900
u32 AnimatedModel::AttachModel(u32 record, u32 node_list, u32 model_id, u32 parent) {
  AnimatedModel& r = At(record);
  const u32 node = node_list != 0 ? NodeList::FindByNameHash(node_list, model_id) : 0u;
  const u32 model = node != 0 ? ModelObject::CreateByName(node, AnimatedModelObjectNameText()) : 0u;
  if (model == 0) {
    r.state = s::kDetached;
    return 0;
  }
  // The game stored the new model over one the record still owned, which
  // then lived on with nobody to delete it: the owned one goes first.
  ReleaseModel(record);
  r.model = model;
  r.state = s::kIdle;
  ModelObject& m = ModelObject::At(model);
  if (parent != 0) {
    r.ownTransform = 0;
    if (const u32 first = m.firstInstance; first != 0) {
      Store<u32>(first + kRenderInstanceParentOffset, parent);
      Store<u8>(first + kRenderInstanceFlagOffset,
                Load<u8>(first + kRenderInstanceFlagOffset) & ~kRenderInstanceNoParentFlag);
    }
  } else {
    r.ownTransform = 1;
    const GuestVector4 origin{0.0f, 0.0f, 0.0f, 0.0f};
    ModelObject::SetTransform(&m, &origin, Translate<GuestVector4>(kSceneUnitRotation), 0);
  }
  const u32 player = AllocateMemory(sizeof(InstanceGroup));
  if (player != 0) {
    InstanceGroup::Construct(player);
    InstanceGroup::At(player).renderInstance = m.firstInstance;
  }
  m.component = player;
  InitModelParts(record);
  return 1;
}
GUEST_FUNCTION(0x82447900, AnimatedModel::AttachModel);

void AnimatedModel::InitModelParts(u32 record) {
  AnimatedModel& r = At(record);
  if (r.model == 0u) {
    return;
  }
  ModelObject::ClearPartFlags(r.model);
  if (const u32 player = PlayerOf(r.model); player != 0) {
    Play(player, kRestAnimationId, MatchOne(), MatchOne(), 0, MatchOne());
  }
  ModelObject::ReleasePartBlocks(r.model);
  r.animationId = kNoAnimation;
  if (r.state != s::kDetached) {
    r.state = s::kIdle;
  }
}

u32 AnimatedModel::StartAnimation(u32 record, u32 animation, s32 repeat, u32 show_parts) {
  AnimatedModel& r = At(record);
  // The holders start attached records only; without a model nothing starts.
  if (r.state == s::kDetached || r.model == 0u) {
    return 0;
  }
  if ((show_parts & 0xFF) != 0) {
    ModelObject::ShowParts(r.model);
  }
  const u32 player = PlayerOf(r.model);
  const u32 answer = player != 0 ? Play(player, animation, MatchOne(), MatchZero(), repeat, MatchZero()) : 0u;
  if ((answer & 0xFF) == 0) {
    r.state = s::kIdle;
    r.animationId = kNoAnimation;
    return answer;
  }
  r.animationId = animation;
  r.state = repeat == 0 ? s::kPlayingOnce : s::kLooping;
  return answer;
}

u32 AnimatedModel::ResetAnimation(u32 record, u32 hide_parts) {
  AnimatedModel& r = At(record);
  if (r.state == s::kDetached || r.model == 0u) {
    return 0;
  }
  r.animationId = kRestAnimationId;
  if (const u32 player = PlayerOf(r.model); player != 0) {
    Play(player, kRestAnimationId, MatchOne(), MatchOne(), 0, MatchOne());
  }
  if ((hide_parts & 0xFF) != 0) {
    ModelObject::HideParts(r.model);
  }
  const u32 total = ModelObject::SumPartBlocks(r.model);
  r.state = total != 0 ? s::kStopping : s::kIdle;
  return total;
}

// guest 0x82447810
u32 AnimatedModel::UpdateAnimationState(u32 record) {
  AnimatedModel& r = At(record);
  if (r.state == s::kDetached || r.model == 0u) {
    return 1;
  }
  if ((ModelObject::At(r.model).flags & model_flag::kShown) != 0) {
    GuestVirtualCall<void>(r.model, model_slot::kUpdate);
  }
  if (r.state == s::kPlayingOnce) {
    const u32 player = PlayerOf(r.model);
    const bool busy = player != 0 && (GuestVirtualCall<u32>(player, instance_group_slot::kIsPlaying) & 0xFF) != 0;
    if (!busy) {
      ResetAnimation(record, 0);
      r.animationId = kNoAnimation;
    }
    return 1;
  }
  if (r.state == s::kStopping && ModelObject::SumPartBlocks(r.model) == 0) {
    r.state = s::kIdle;
    return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x82447810, AnimatedModel::UpdateAnimationState);

void AnimatedModel::SetModelVector(u32 record, const GuestVector4* vector) {
  const AnimatedModel& r = At(record);
  if (r.state == s::kDetached || r.model == 0u) {
    return;
  }
  GuestVirtualCall<void>(r.model, model_slot::kAdvance, 0u, tol::memory::HostToGuest(vector));
}

void AnimatedModel::Draw(u32 record) {
  const AnimatedModel& r = At(record);
  if (r.state == s::kDetached || r.model == 0u) {
    return;
  }
  DrawNodeChildren(r.model);
}

void AnimatedModel::NoOperation(u32 /*record*/) {}
GUEST_FUNCTION(orv::addr::kAnimatedModelNoOperation, AnimatedModel::NoOperation);
