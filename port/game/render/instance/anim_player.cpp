/*
 * Moves an animation position along once per update and turns the pose sampled there into the
 * owner's matrices. Bind finds the animation in the owner's definition and sets position and
 * speed, Update then advances, stops or wraps the position, and Apply or ApplyToNodes samples the
 * bound source. The state lives in a guest memory record reached by its address. Update keeps the
 * position it started from, and Apply interpolates from there to the current one, so a fraction
 * refers to the latest update. Samples land in buffers on the guest stack, sized by loaded counts
 * and therefore capped, and nodes without a track fall back on the rest pose.
 */
#include "port/game/render/instance/anim_player.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/matrix/pose_matrices.h"
#include "port/game/render/resources/render_resource.h"

namespace {

const tol::GuestGlobal<be<f32>> g_anim_key_rate("AnimKeyRate", be<f32>(kAnimKeyRatePlaceholder));

// Bind fifth and the scene objects' byte query twelfth.
const std::array<GuestClassEntry, AnimPlayer::kSlotCount> kAnimPlayerEntries = {
    GUEST_CLASS_ENTRY(AnimPlayer::DoNothing),   GUEST_CLASS_ENTRY(AnimPlayer::Update),
    GUEST_CLASS_ENTRY(AnimPlayer::Apply),       GUEST_CLASS_ENTRY(AnimPlayer::ApplyToNodes),
    GUEST_CLASS_ENTRY(AnimPlayer::Bind),        GUEST_CLASS_ENTRY(AnimPlayer::Reset),
    GUEST_CLASS_ENTRY(AnimPlayer::GetLength),   GUEST_CLASS_ENTRY(AnimPlayer::WillLeaveRange),
    GUEST_CLASS_ENTRY(AnimPlayer::GetListener), GUEST_CLASS_ENTRY(AnimPlayer::DoNothing),
    GUEST_CLASS_ENTRY(AnimPlayer::DoNothing),   GUEST_CLASS_ENTRY(AnimPlayer::IsOutOfRange),
};
// Entry order is the calling interface: a slot's byte offset is four times its index, so Bind at
// index 4 answers to kBindSlot 16 and IsOutOfRange at index 11 to kQuerySlot 44.
const GuestClassTable<AnimPlayer::kSlotCount> kAnimPlayerClassTable("AnimPlayer class table", kAnimPlayerEntries);

// Loaded counts too large for the guest stack are told once per run.
bool g_told_oversized_counts = false;
const tol::StateResetRegistrar kToldReset("animation player count warning", [] { g_told_oversized_counts = false; });

// One flag serves every player and both sampling paths, so the first report silences later ones
// until a state reset. ApplyToNodes passes its list length as the node tracks and zeros for the
// 2-D counts.
void TellOversizedCounts(u32 player, u32 node_tracks, u32 tracks_2d, u32 nodes, u32 transforms_2d) {
  if (g_told_oversized_counts) {
    return;
  }
  g_told_oversized_counts = true;
  TOL_LOG_WARN(GetCoreLogCategory(),
               "animation player {:08X}: {} node tracks, {} 2-D tracks, {} nodes or {} 2-D transforms exceed {}; "
               "not applied",
               player, node_tracks, tracks_2d, nodes, transforms_2d, kAnimPlayerMaxRecords);
}

f32 SourceLength(u32 source) {
  return static_cast<f32>(GuestVirtualCall<s32>(source, animation_source::kGetLengthSlot));
}

// Rounds up to a multiple of 16: 33 becomes 48, and 48 stays 48.
u32 Align16(u32 bytes) { return (bytes + 15u) & ~15u; }

// The instance's node matrices, from which its world matrices are derived.
u32 NodeMatrices(u32 instance) { return RenderInstance::At(instance).localMatrices; }

// The definition's rest pose, when its three arrays hold `nodes` nodes
// inside the loaded blocks that hold them.
struct RestPose {
  u32 translations = 0;
  u32 rotations = 0;
  u32 scales = 0;

  // All or nothing: one null or too short array rejects the whole pose. Five nodes need 80 bytes
  // per array, at 16 bytes a node, so an array in a 32-byte block fails.
  static RestPose Of(u32 definition, u32 nodes) {
    const RestPose pose{pose_fields::RestTranslations(definition), pose_fields::RestRotations(definition),
                        pose_fields::RestScales(definition)};
    for (const u32 array : {pose.translations, pose.rotations, pose.scales}) {
      HoldingAllocation block;
      if (array == 0 || !FindHoldingAllocation(array, &block) || !block.Holds(array, 16 * nodes)) {
        return {};
      }
    }
    return pose;
  }
  // Testing one address is enough, because Of returns either three nonzero addresses or three
  // zeros.
  bool valid() const { return translations != 0; }

  // Node `node`'s rest transform as a record: identity when not valid.
  void WriteRecord(u32 node, u32 record) const {
    // Translation 0, quaternion (0, 0, 0, 1) and scale 1, four floats each, in the record's order
    // of +0, +16 and +32.
    static constexpr std::array<f32, 12> kIdentity = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0};
    for (u32 k = 0; k < 4; ++k) {
      Store<f32>(record + 4 * k, valid() ? Load<f32>(translations + 16 * node + 4 * k) : kIdentity[k]);
      Store<f32>(record + 16 + 4 * k, valid() ? Load<f32>(rotations + 16 * node + 4 * k) : kIdentity[4 + k]);
      Store<f32>(record + 32 + 4 * k, valid() ? Load<f32>(scales + 16 * node + 4 * k) : kIdentity[8 + k]);
    }
  }
};

}  // namespace

be<f32>& AnimKeyRate() { return *g_anim_key_rate; }

void AnimPlayer::Construct(u32 player, u32 owner) {
  AnimPlayer& p = At(player);
  // Clears the whole record first; the class table and owner written below would be lost if this
  // came later.
  p = AnimPlayer{};
  p.classTable = ClassTable();
  p.owner = owner;
}

u32 AnimPlayer::ClassTable() { return kAnimPlayerClassTable.address(); }

u8 AnimPlayer::Bind(u32 player, u32 id, s32 loops, f32 speed_factor, f32 start) {
  AnimPlayer& p = At(player);
  if (p.owner == 0u) {
    return 0;
  }
  // The table is searched only inside the allocation that holds it.
  const u32 source = ResourceTable::FindById(pose_fields::Definition(p.owner), id);
  if (source == 0) {
    // A bound player keeps its binding.
    if (p.source == 0u) {
      p.position = 0.0f;
      p.previousPosition = 0.0f;
      p.speed = 0.0f;
    }
    return 0;
  }
  p.source = source;
  p.animationId = id;
  p.remainingLoops = loops;
  p.position = start;
  p.previousPosition = start;
  // The frame time step is lane 0 of the tick step vector.
  const f32 step = TickStepVector()[0] * speed_factor;
  // With a key rate of 30, a step of 1/60 and a factor of 1 this gives 0.5 frames per update. The
  // result is stored, so a later change of rate or tick step reaches the player at its next
  // successful Bind.
  p.speed = AnimKeyRate() * step;
  return 1;
}

void AnimPlayer::Update(u32 player) {
  AnimPlayer& p = At(player);
  p.wrapped = 0;
  const f32 previous = p.position;
  p.previousPosition = previous;
  f32 position = previous + p.speed;
  const u32 source = p.source;
  // Without a source there is no length to clamp or wrap against, and the listener is not told.
  if (source == 0) {
    p.position = position;
    return;
  }
  const f32 length = SourceLength(source);
  if (p.remainingLoops == 0) {
    // The last frame is length - 1. For length 10, a position of 9.5 becomes 9.0 and the speed
    // drops to 0, while landing on 9.0 exactly passes and keeps the speed until the next update.
    if (position > length - 1.0f) {
      p.speed = 0.0f;
      position = length - 1.0f;
    }
  } else if (!(position < length)) {
    // The negated comparison also lets in a landing exactly on the length, which wraps to 0.
    if (p.remainingLoops != kLoopForever) {
      // The processor's wrapping decrement.
      p.remainingLoops = static_cast<s32>(static_cast<u32>(static_cast<s32>(p.remainingLoops)) - 1u);
    }
    p.wrapped = 1;
    // Keeps the overshoot instead of restarting at 0: with length 10, 10.5 becomes 0.5.
    position = position - length;
  }
  p.position = position;
  // Told after the position is stored, so a listener that reads the player finds the same clamped
  // or wrapped position it is passed.
  if (const u32 listener = p.listener; listener != 0) {
    GuestVirtualCall<void>(listener, kAnimPlayerListenerOnAdvanceSlot, static_cast<u32>(p.animationId), previous,
                           position, length);
  }
}

void AnimPlayer::Apply(u32 player, f32 fraction) {
  const AnimPlayer& p = At(player);
  const u32 owner = p.owner;
  const u32 source = p.source;
  if (owner == 0 || source == 0) {
    return;
  }
  const f32 length = SourceLength(source);
  const f32 position = p.position;
  const f32 previous = p.previousPosition;
  f32 time = position;
  // A negative speed ignores the fraction and samples the current position. A speed of 0 still
  // interpolates, so the step that stopped on the last frame is played out smoothly.
  if (!(p.speed < 0.0f)) {
    // A previous position beyond the current one wrapped in the last update.
    const f32 span = previous > position ? (length + position) - previous : position - previous;
    // After a wrap from 9.5 to 0.5 with length 10 the span is 1.0, and a fraction of 0.5 gives
    // 10.0. The time can thus reach the length and is brought back below. The fused form rounds
    // once, which can differ from a separate product and sum.
    time = std::fmaf(span, fraction, previous);
  }
  if (time < 0.0f) {
    time = 0.0f;
  }
  // Follows the loop count as the last update left it. A wrap that used up the final loop leaves 0
  // here, so a time of 10.0 holds at 9.0; with loops left it becomes 0.0.
  if (p.remainingLoops == 0) {
    if (time > length - 1.0f) {
      time = length - 1.0f;
    }
  } else if (time >= length) {
    time = time - length;
  }

  const u32 definition = pose_fields::Definition(owner);
  if (definition == 0) {
    return;
  }
  const AnimationSource& s = *Translate<AnimationSource>(source);
  const u32 tracks = s.channelCount;
  const u32 tracks_2d = s.auxChannelCount;
  const u32 nodes = pose_fields::BoneCount(definition);
  const u32 transforms_2d = pose_fields::Transform2dCount(definition);
  if (tracks > kAnimPlayerMaxRecords || tracks_2d > kAnimPlayerMaxRecords || nodes > kAnimPlayerMaxRecords ||
      transforms_2d > kAnimPlayerMaxRecords) {
    TellOversizedCounts(player, tracks, tracks_2d, nodes, transforms_2d);
    return;
  }
  // The node buffer holds a record for every node: the records past the
  // source's tracks keep the rest pose, so the conversion of every node
  // reads only what was written.
  const u32 records = std::max(tracks, nodes);
  // Node records come first and the 2-D records follow at the next 16-byte boundary, in a single
  // stack frame.
  const u32 node_bytes = Align16(kNodeTransformRecordSize * records);
  tol::cpu::GuestStackFrame frame(node_bytes + kTransform2dRecordSize * tracks_2d);
  const u32 node_buffer = frame.address();
  const u32 buffer_2d = tracks_2d != 0 ? frame.address() + node_bytes : 0u;
  // Must precede the sampling call: the source fills the first `tracks` records, and these fill
  // the remainder.
  if (tracks < nodes) {
    const RestPose rest = RestPose::Of(definition, nodes);
    for (u32 k = tracks; k < nodes; ++k) {
      rest.WriteRecord(k, node_buffer + kNodeTransformRecordSize * k);
    }
  }
  // A source without node tracks gets a null buffer, although the buffer itself exists and holds
  // the rest pose that is converted next.
  GuestVirtualCall<void>(source, animation_source::kSampleAllSlot, tracks != 0 ? node_buffer : 0u, buffer_2d,
                         pose_fields::ValueSlots(owner), pose_fields::BoneFlags(owner), definition, owner, time);
  if (const u32 matrices = NodeMatrices(owner); matrices != 0 && nodes != 0) {
    BuildMatricesFromQuaternions(node_buffer, matrices, nodes);
  }
  if (const u32 matrices = pose_fields::Transform2dMatrices(owner); matrices != 0) {
    // The conversion reads the definition's count of records: a source
    // with fewer leaves the transforms as they are.
    if (transforms_2d <= tracks_2d) {
      BuildRotationScaleMatrices(definition, matrices, buffer_2d);
    } else {
      TOL_LOG_WARN(GetCoreLogCategory(), "animation {:08X} samples {} of the model's {} 2-D transforms",
                   static_cast<u32>(p.animationId), tracks_2d, transforms_2d);
    }
  }
}

// Uses the current position without interpolation, and leaves the matrices of unlisted nodes
// alone. Unlike Apply it also has work to do without a source.
void AnimPlayer::ApplyToNodes(u32 player, u32 count, u32 indices) {
  const AnimPlayer& p = At(player);
  const u32 owner = p.owner;
  const u32 definition = owner != 0 ? pose_fields::Definition(owner) : 0u;
  const u32 matrices = owner != 0 ? NodeMatrices(owner) : 0u;
  if (definition == 0 || matrices == 0 || count == 0) {
    return;
  }
  const u32 nodes = pose_fields::BoneCount(definition);
  // Listed indices the definition does not have are skipped.
  const auto index = [&](u32 k) { return Load<u32>(indices + 4 * k); };
  if (const u32 source = p.source; source != 0) {
    if (count > kAnimPlayerMaxRecords) {
      TellOversizedCounts(player, count, 0, nodes, 0);
      return;
    }
    tol::cpu::GuestStackFrame frame(kNodeTransformRecordSize * count);
    const f32 position = p.position;
    // Records are placed by list position k, not by node, so the frame needs room for the list
    // alone. Sampling finishes for the whole list before the first matrix is written.
    for (u32 k = 0; k < count; ++k) {
      if (const u32 node = index(k); node < nodes) {
        // The source receives the low eight bits of the index, while the matrix below is chosen by
        // the full one: node 257 is sampled as 1 and written to matrix 257.
        GuestVirtualCall<void>(source, animation_source::kSampleNodeSlot,
                               frame.address() + kNodeTransformRecordSize * k, definition,
                               static_cast<u32>(static_cast<u8>(node)), position);
      }
    }
    for (u32 k = 0; k < count; ++k) {
      if (const u32 node = index(k); node < nodes) {
        const u32 record = frame.address() + kNodeTransformRecordSize * k;
        PoseToMatrix(record, record + 16, record + 32, matrices + kBoneMatrixSize * node);
      }
    }
    return;
  }
  if (!pose_fields::HasClips(definition)) {
    return;
  }
  const RestPose rest = RestPose::Of(definition, nodes);
  // No identity fallback here: without a readable rest pose the matrices stay as they are.
  if (!rest.valid()) {
    return;
  }
  for (u32 k = 0; k < count; ++k) {
    if (const u32 node = index(k); node < nodes) {
      PoseToMatrix(rest.translations + 16 * node, rest.rotations + 16 * node, rest.scales + 16 * node,
                   matrices + kBoneMatrixSize * node);
    }
  }
}

f32 AnimPlayer::GetLength(u32 player) {
  const u32 source = At(player).source;
  return source != 0 ? SourceLength(source) : 0.0f;
}

// Standing exactly on the length still counts as inside. An unbound player can be out of range
// only below 0.
u8 AnimPlayer::IsOutOfRange(u32 player) {
  const AnimPlayer& p = At(player);
  const f32 position = p.position;
  if (position < 0.0f) {
    return 1;
  }
  return p.source != 0u && position > SourceLength(p.source) ? 1 : 0;
}

u8 AnimPlayer::WillLeaveRange(u32 player) {
  const AnimPlayer& p = At(player);
  const f32 next = p.position + p.speed;
  if (p.speed > 0.0f) {
    // Without a source the length reads as 0.0 rather than through a null
    // source's class table.
    return next >= GetLength(player) ? 1 : 0;
  }
  return next < 0.0f ? 1 : 0;
}

// The binding, loop count, wrapped flag and listener survive. With the speed at 0, updates leave
// the position in place until a speed is set again, as Bind does.
void AnimPlayer::Reset(u32 player) {
  AnimPlayer& p = At(player);
  p.position = 0.0f;
  p.previousPosition = 0.0f;
  p.speed = 0.0f;
}

u32 AnimPlayer::GetListener(u32 player) { return At(player).listener; }

// Fills slots 0, 9 and 10 of the class table, which keeps the later entries at their offsets.
void AnimPlayer::DoNothing(u32) {}
